#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zorblax {

/** What a setting holds. */
enum class SettingKind {
    Key,      ///< a key or token for a service
    Model,    ///< a model name
    Folder,   ///< a folder on this computer
    Switch,   ///< on ("1", "true", "yes", "on") or off
    Address,  ///< a service's address
    Number,   ///< a whole number
};

/** One setting the app reads: its name (as in the environment and the settings
 *  files), kind, default, whether it is a secret, and a line of help. */
struct SettingEntry {
    const char* name;
    SettingKind kind;
    const char* default_value;  ///< "" when there is none
    bool secret;                ///< kept in the desktop's keyring, masked in Settings
    const char* help;
    /** For an address: the keys sent there. */
    std::vector<const char*> receives = {};
};

/** Every setting, in the order the Settings dialog and the help list them. */
const std::vector<SettingEntry>& settings_schema();

/** Adds a setting after the built-in ones (a credential registered later brings its
 *  own). For tests and plug-ins, before anything reads the schema on another thread. */
void add_setting(SettingEntry entry);

/** The setting of this name, or null. */
const SettingEntry* setting_entry(std::string_view name);

/** The names of the secret settings, in schema order. */
std::vector<std::string> secret_setting_names();
bool is_secret_setting(std::string_view name);

/** An address as the app uses it: a trailing "/" removed. */
std::string without_trailing_slash(std::string url);

}  // namespace zorblax
