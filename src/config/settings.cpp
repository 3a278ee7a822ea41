/*
 * Resolves a setting's text in layers: an override first, then the stored value, then the schema's
 * default. The typed readers build on that lookup and leave the parsing to the schema's functions.
 * Snapshots are filled from a given map or from the process environment.
 */
#include "config/settings.h"

#include "config/settings_schema.h"

#include <cstdlib>

namespace zorblax {

std::string ServiceSettings::value(const std::string& name) const {
    const auto it = values.find(name);
    return it != values.end() ? it->second : std::string();
}

void ServiceSettings::set(const std::string& name, std::string value) { values[name] = std::move(value); }

std::string ServiceSettings::key(std::string_view name) const {
    const std::string wanted(name);
    // An empty override still wins and hides the stored value; in_effect then falls back to the
    // default.
    if (auto it = key_overrides.find(wanted); it != key_overrides.end()) return it->second;
    return value(wanted);
}

std::string ServiceSettings::in_effect(std::string_view name) const {
    std::string chosen = key(name);
    return chosen.empty() ? setting_default(name) : chosen;
}

std::string ServiceSettings::address(std::string_view name) const { return without_trailing_slash(in_effect(name)); }

bool ServiceSettings::switch_on(std::string_view name) const { return is_switch_on(in_effect(name)); }

int ServiceSettings::number(std::string_view name) const {
    const SettingEntry* entry = setting_entry(name);
    if (!entry) return 0;
    // Empty or out-of-range text falls through to the default: "9" with a range of 1 to 8 and
    // default "2" gives 2.
    if (auto number = parse_number(*entry, key(name))) return *number;
    return parse_number(*entry, entry->default_value).value_or(entry->minimum);
}

void ServiceSettings::override_values(const std::map<std::string, std::string>& typed) {
    for (const auto& [name, value] : typed) key_overrides[name] = value;
}

ServiceSettings ServiceSettings::from_values(std::map<std::string, std::string> values) {
    ServiceSettings s;
    s.values = std::move(values);
    return s;
}

ServiceSettings ServiceSettings::from_environment() {
    std::map<std::string, std::string> values;
    for (const auto& entry : settings_schema()) {
        // A variable set to nothing is stored as empty text, which in_effect treats like an unset
        // one.
        if (const char* value = std::getenv(entry.name)) values[entry.name] = value;
    }
    return from_values(std::move(values));
}

}  // namespace zorblax
