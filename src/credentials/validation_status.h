#pragma once

#include <optional>
#include <string>

namespace zorblax {

/** The services whose keys are checked. */
enum class KeyedService { Gemini, OpenAI, HuggingFace };

/** One service's verdict from the start-up validation. */
struct ServiceStatus {
    bool available = false;
    std::string model;
    std::string error;
};

/** The start-up validation's result, one entry per credentialed service. */
struct ValidationStatus {
    ServiceStatus gemini;
    ServiceStatus openai{false, "dall-e-3", ""};
    ServiceStatus huggingface{false, "stable-diffusion-xl-base-1.0", ""};
};

/** The result of a Hugging Face token check. */
struct TokenCheckResult {
    bool available = false;
    std::string error;
    std::optional<std::string> user_info;
};

}  // namespace zorblax
