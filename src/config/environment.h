#pragma once

#include <string>

namespace zorblax {

/** A variable of the process's own environment (HOME, XDG_*, DISPLAY, ZORBLAX_DATA_DIR,
 *  ...); empty when unset. The app's settings are not read this way: SettingsStore
 *  resolves them. */
std::string env_value(const char* name);

}  // namespace zorblax
