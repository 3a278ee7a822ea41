#include "credentials/key_hosts.h"

#include "net/key_transport.h"
#include "config/settings_schema.h"

#include <utility>
#include <vector>

namespace zorblax {
namespace {

/** The service's addresses, each with the name of its setting. */
std::vector<std::pair<std::string, const char*>> addresses(const ServiceSettings& settings, KeyedService service) {
    switch (service) {
        case KeyedService::Gemini: return {{settings.gemini_base_url, "GOOGLE_GEMINI_BASE_URL"}};
        case KeyedService::OpenAI: return {{settings.openai_base_url, "OPENAI_BASE_URL"}};
        case KeyedService::HuggingFace:
            return {{settings.hf_endpoint, "HF_ENDPOINT"}, {settings.hf_inference_base_url, "HF_INFERENCE_ENDPOINT"}};
    }
    return {};
}

std::string public_url_of(const char* setting) {
    const SettingEntry* entry = setting_entry(setting);
    return entry ? entry->default_value : std::string();
}

}  // namespace

std::string non_public_hosts(const ServiceSettings& settings, KeyedService service) {
    std::string joined;
    for (const auto& [url, setting] : addresses(settings, service)) {
        if (without_trailing_slash(url) == public_url_of(setting)) continue;
        if (!joined.empty()) joined += ", ";
        joined += url;
    }
    return joined;
}

std::string key_hosts_refusal(const ServiceSettings& settings, KeyedService service) {
    for (const auto& [url, setting] : addresses(settings, service)) {
        if (std::string refusal = key_transport_refusal(url); !refusal.empty()) return refusal;
    }
    return {};
}

}  // namespace zorblax
