/*
 * Reads the process environment and turns a map of resolved settings into the ServiceSettings that
 * workers use. Addresses fall back to the schema's defaults and are trimmed, while the full map is
 * kept for later key lookups.
 */
#include "platform/settings.h"

#include "platform/settings_schema.h"

#include <cstdlib>

namespace zorblax {

std::string env_value(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string ServiceSettings::key(const char* name) const {
    // An override wins even when it is empty, so a cleared field does not fall back to the stored
    // key.
    if (auto it = key_overrides.find(name); it != key_overrides.end()) return it->second;
    if (auto it = values.find(name); it != values.end()) return it->second;
    return {};
}

ServiceSettings ServiceSettings::from_values(std::map<std::string, std::string> resolved) {
    auto value = [&resolved](const char* name) {
        const auto it = resolved.find(name);
        return it == resolved.end() ? std::string() : it->second;
    };
    auto address = [&value](const char* name) {
        std::string url = value(name);
        // An empty address counts as unset. The names passed here must exist in the schema, as the
        // result is dereferenced unchecked.
        if (url.empty()) url = setting_spec(name)->default_value;
        return without_trailing_slash(std::move(url));
    };
    ServiceSettings s;
    s.pollinations_base_url = address("POLLINATIONS_BASE_URL");
    s.gemini_base_url = address("GOOGLE_GEMINI_BASE_URL");
    s.openai_base_url = address("OPENAI_BASE_URL");
    s.hf_inference_base_url = address("HF_INFERENCE_ENDPOINT");
    s.hf_endpoint = address("HF_ENDPOINT");
    s.openai_image_model = value("OPENAI_IMAGE_MODEL");
    if (auto model = value("HF_IMAGE_MODEL"); !model.empty()) s.hf_image_model = model;
    // Moved last, because value and address read resolved by reference.
    s.values = std::move(resolved);
    return s;
}

}  // namespace zorblax
