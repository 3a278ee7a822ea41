#include "credentials/api_configuration.h"

#include "platform/settings.h"

namespace zorblax {

APIConfiguration::APIConfiguration(ErrorQueue* error_manager, ServiceSettings settings)
    : error_manager_(error_manager),
      settings_(std::move(settings)),
      hf_api_url_(settings_.hf_inference_base_url + "/models/" + settings_.hf_image_model) {}

APIConfiguration::~APIConfiguration() = default;

ValidationStatus APIConfiguration::initialize_apis() {
    return validate_api_keys_at_startup();
}

ValidationStatus APIConfiguration::validate_api_keys_at_startup() {
    ValidationStatus status;
    status.gemini.error = "GEMINI_API_KEY not found in .env file";
    status.openai.error = "OPENAI_API_KEY not found in .env file";
    status.huggingface.error = "HUGGINGFACE_API_TOKEN not found in .env file";
    return status;
}

std::string APIConfiguration::hf_token() const {
    std::lock_guard lock(hf_mutex_);
    return hf_token_;
}

bool APIConfiguration::hf_available() const {
    std::lock_guard lock(hf_mutex_);
    return hf_available_;
}

void APIConfiguration::set_hf_token(std::string token) {
    std::lock_guard lock(hf_mutex_);
    hf_token_ = std::move(token);
}

void APIConfiguration::set_hf_available(bool available) {
    std::lock_guard lock(hf_mutex_);
    hf_available_ = available;
}

}  // namespace zorblax
