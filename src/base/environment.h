#pragma once

#include <string>

namespace zorblax {

/** The value of an environment variable; empty when unset. */
std::string env_value(const char* name);

}  // namespace zorblax
