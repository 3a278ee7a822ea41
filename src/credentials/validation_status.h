#pragma once

#include <optional>
#include <string>

namespace zorblax {

/** The services whose keys are checked. */
enum class KeyedService { Gemini, OpenAI, HuggingFace };

/** Why a key or token does not work, for the window to choose its message by; the
 *  error text says it to people. */
enum class KeyProblem {
    None,
    Missing,               ///< not set
    Format,                ///< not in the service's format (a token without "hf_")
    AuthenticationFailed,  ///< the service refused it
    NoImageModel,          ///< the key works, but its account lists no image model
    Other,
};

/** One service's verdict from the start-up validation. */
struct ServiceStatus {
    bool available = false;
    std::string model;
    std::string error;
    KeyProblem problem = KeyProblem::None;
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
    KeyProblem problem = KeyProblem::None;
};

}  // namespace zorblax
