/*
 * Copies a process variable into its own string; unset and empty look alike.
 */
#include "config/environment.h"

#include <cstdlib>

namespace zorblax {

std::string env_value(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

}  // namespace zorblax
