/*
 * Turns a map of setting names and values into a ServiceSettings snapshot. from_environment
 * gathers that map from the process environment and hands it to from_values, which settles the
 * hosts, request count and models and keeps the map itself. Later, key looks in the overrides
 * before the map, while override_values changes just those overrides and the two model fields.
 */
#include "config/settings.h"

#include "config/settings_schema.h"

#include <cstdlib>

namespace zorblax {
namespace {

// A value that is present but empty counts as unset and gives way to the schema's default; without
// a schema entry either, the result is empty.
std::string address_of(const std::map<std::string, std::string>& values, const char* name) {
    const auto it = values.find(name);
    const SettingEntry* entry = setting_entry(name);
    std::string value = it != values.end() && !it->second.empty() ? it->second
                        : entry                                     ? std::string(entry->default_value)
                                                                    : std::string();
    return without_trailing_slash(std::move(value));
}

/** A whole number from 1 to `most`; the default for anything else. */
int small_count(const std::map<std::string, std::string>& values, const char* name, int most) {
    const SettingEntry* entry = setting_entry(name);
    const int fallback = entry ? std::atoi(entry->default_value) : 1;
    const auto it = values.find(name);
    if (it == values.end()) return fallback;
    const std::string& text = it->second;
    // The two-digit cap keeps std::stoi from throwing on overflow. With a limit of 8, "08" gives
    // 8, while "12" passes here and fails the range check below.
    if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos) return fallback;
    const int count = std::stoi(text);
    return count >= 1 && count <= most ? count : fallback;
}

}  // namespace

std::string ServiceSettings::value(const std::string& name) const {
    const auto it = values.find(name);
    return it != values.end() ? it->second : std::string();
}

std::string ServiceSettings::key(std::string_view name) const {
    const std::string wanted(name);
    // An empty override still wins, so a key cleared while typing hides the stored one.
    if (auto it = key_overrides.find(wanted); it != key_overrides.end()) return it->second;
    return value(wanted);
}

std::string ServiceSettings::address(std::string_view name) const {
    if (name == "POLLINATIONS_BASE_URL") return pollinations_base_url;
    if (name == "GOOGLE_GEMINI_BASE_URL") return gemini_base_url;
    if (name == "OPENAI_BASE_URL") return openai_base_url;
    if (name == "HF_INFERENCE_ENDPOINT") return hf_inference_base_url;
    if (name == "HF_ENDPOINT") return hf_endpoint;
    return address_of(values, std::string(name).c_str());
}

void ServiceSettings::override_values(const std::map<std::string, std::string>& typed) {
    for (const auto& [name, value] : typed) {
        key_overrides[name] = value;
        // Empty is accepted here because it means choosing from the model listing; an empty
        // HF_IMAGE_MODEL leaves the earlier model in place.
        if (name == "OPENAI_IMAGE_MODEL") openai_image_model = value;
        if (name == "HF_IMAGE_MODEL" && !value.empty()) hf_image_model = value;
    }
}

ServiceSettings ServiceSettings::from_values(std::map<std::string, std::string> values) {
    ServiceSettings s;
    s.pollinations_base_url = address_of(values, "POLLINATIONS_BASE_URL");
    s.gemini_base_url = address_of(values, "GOOGLE_GEMINI_BASE_URL");
    s.openai_base_url = address_of(values, "OPENAI_BASE_URL");
    s.hf_inference_base_url = address_of(values, "HF_INFERENCE_ENDPOINT");
    s.hf_endpoint = address_of(values, "HF_ENDPOINT");
    s.requests_per_service = small_count(values, "ZORBLAX_REQUESTS_PER_SERVICE", 8);
    // The lookups above need the map before this move; value() below reads the member, so it must
    // come after.
    s.values = std::move(values);
    if (auto m = s.value("OPENAI_IMAGE_MODEL"); !m.empty()) s.openai_image_model = m;
    if (auto m = s.value("HF_IMAGE_MODEL"); !m.empty()) s.hf_image_model = m;
    return s;
}

ServiceSettings ServiceSettings::from_environment() {
    std::map<std::string, std::string> values;
    for (const auto& entry : settings_schema()) {
        // Unset names stay out of the map.
        if (const char* value = std::getenv(entry.name)) values[entry.name] = value;
    }
    return from_values(std::move(values));
}

}  // namespace zorblax
