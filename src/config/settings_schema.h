#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorblax {

/** What a setting holds, which also says how the Settings dialog edits it. */
enum class SettingKind {
    Text,     ///< any text
    Key,      ///< a key or token for a service (a secret)
    Model,    ///< a model name
    Folder,   ///< a folder on this computer
    Switch,   ///< on ("1", "true", "yes", "on", in any case) or off
    Address,  ///< a service's address
    Number,   ///< a whole number from `minimum` to `maximum`
    Choice,   ///< one of `choices`
};

/** One setting the app reads: its name (as in the environment and the settings
 *  files), kind, default, whether it is a secret, and a line of help. A setting with a
 *  `group` is a row of that group in the Settings dialog (a group of its own, or a
 *  credential's, when the title is the same), labelled `label`. */
struct SettingEntry {
    const char* name;
    SettingKind kind;
    const char* default_value = "";  ///< "" when there is none
    bool secret = false;             ///< kept in the desktop's keyring, masked in Settings
    const char* help = "";
    /** For an address: the keys sent there. */
    std::vector<const char*> receives = {};
    /** The Settings group it is shown in; "" when the dialog does not show it here
     *  (addresses, and the rows a credential places in its own group). */
    const char* group = "";
    /** Its label in that group ("Save images to:"); for a switch, the box's text. */
    const char* label = "";
    /** For a number: the range it must be in. */
    int minimum = 0;
    int maximum = 0;
    /** For a choice: the values it may take. */
    std::vector<const char*> choices = {};
};

/** Every setting, in the order the Settings dialog and the help list them. */
const std::vector<SettingEntry>& settings_schema();

/** Adds a setting after the built-in ones (a credential registered later brings its
 *  own). For tests and plug-ins, before anything reads the schema on another thread. */
void add_setting(SettingEntry entry);

/** The setting of this name, or null. */
const SettingEntry* setting_entry(std::string_view name);

/** The schema's default of a setting; "" for one it does not know. */
std::string setting_default(std::string_view name);

/** The names of the secret settings, in schema order. */
std::vector<std::string> secret_setting_names();
bool is_secret_setting(std::string_view name);

/** Whether a switch's text means on: "1", "true", "yes" or "on", in any case and with
 *  spaces around it. Everything else, the empty text too, is off. */
bool is_switch_on(std::string_view text);

/** A number setting's text as a number within its range; nullopt when the text is not
 *  a whole number in that range (the caller then uses the default). */
std::optional<int> parse_number(const SettingEntry& entry, std::string_view text);

/** A choice setting's text as one of its choices (any case, trimmed), spelt as the
 *  schema spells it; nullopt when it is none of them. */
std::optional<std::string> parse_choice(const SettingEntry& entry, std::string_view text);

/** An address as the app uses it: a trailing "/" removed. */
std::string without_trailing_slash(std::string url);

}  // namespace zorblax
