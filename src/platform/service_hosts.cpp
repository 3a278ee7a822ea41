/*
 * Lists the configurable service addresses with their public defaults and keys, and trims
 * addresses to one common form.
 */
#include "platform/service_hosts.h"

namespace zorblax {

const std::vector<ServiceHostSetting>& service_host_settings() {
    // Public addresses are written without a trailing slash, since SettingsSources::load compares
    // them exactly with a trimmed value.
    static const std::vector<ServiceHostSetting> hosts{
        {"POLLINATIONS_BASE_URL", "https://image.pollinations.ai", {}},
        {"GOOGLE_GEMINI_BASE_URL", "https://generativelanguage.googleapis.com", {"GEMINI_API_KEY"}},
        {"OPENAI_BASE_URL", "https://api.openai.com/v1", {"OPENAI_API_KEY"}},
        {"HF_INFERENCE_ENDPOINT", "https://router.huggingface.co/hf-inference", {"HUGGINGFACE_API_TOKEN"}},
        {"HF_ENDPOINT", "https://huggingface.co", {"HUGGINGFACE_API_TOKEN"}},
    };
    return hosts;
}

// Repeated slashes all go, but a lone "/" stays.
std::string without_trailing_slash(std::string url) {
    while (url.size() > 1 && url.back() == '/') url.pop_back();
    return url;
}

}  // namespace zorblax
