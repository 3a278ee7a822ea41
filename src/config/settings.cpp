#include "config/settings.h"

namespace zorblax {

std::string env_base_url(const char* name, const char* fallback) {
    std::string value = env_value(name);
    if (value.empty()) value = fallback;
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    return value;
}

std::string ServiceSettings::key(const char* name) const {
    if (auto it = key_overrides.find(name); it != key_overrides.end()) return it->second;
    return env_value(name);
}

ServiceSettings ServiceSettings::from_environment() {
    ServiceSettings s;
    s.pollinations_base_url = env_base_url("POLLINATIONS_BASE_URL", "https://image.pollinations.ai");
    s.gemini_base_url = env_base_url("GOOGLE_GEMINI_BASE_URL", "https://generativelanguage.googleapis.com");
    s.openai_base_url = env_base_url("OPENAI_BASE_URL", "https://api.openai.com/v1");
    s.hf_inference_base_url =
        env_base_url("HF_INFERENCE_ENDPOINT", "https://router.huggingface.co/hf-inference");
    s.hf_endpoint = env_base_url("HF_ENDPOINT", "https://huggingface.co");
    if (auto m = env_value("OPENAI_IMAGE_MODEL"); !m.empty()) s.openai_image_model = m;
    if (auto m = env_value("HF_IMAGE_MODEL"); !m.empty()) s.hf_image_model = m;
    return s;
}

}  // namespace zorblax
