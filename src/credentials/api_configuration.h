#pragma once

#include "credentials/validation_status.h"
#include "platform/error_queue.h"
#include "platform/settings.h"

#include <memory>
#include <mutex>
#include <string>

namespace zorblax {

class GeminiModel;
class OpenAIClient;

/** The credentials: keys read from the environment, checked once at start-up.
 *  The Hugging Face token can be replaced later by the token tools while a worker
 *  reads it, so it and its verdict live under one mutex; readers get copies. */
class APIConfiguration {
public:
    explicit APIConfiguration(ErrorQueue* error_manager, ServiceSettings settings = ServiceSettings::from_environment());
    ~APIConfiguration();

    ValidationStatus initialize_apis();
    ValidationStatus validate_api_keys_at_startup();

    std::shared_ptr<GeminiModel> gemini_model() const { return gemini_model_; }
    std::shared_ptr<OpenAIClient> openai_client() const { return openai_client_; }
    bool dalle_available() const { return dalle_available_; }
    const std::string& hf_api_url() const { return hf_api_url_; }
    const ServiceSettings& settings() const { return settings_; }

    std::string hf_token() const;
    bool hf_available() const;
    void set_hf_token(std::string token);
    void set_hf_available(bool available);

private:
    ErrorQueue* error_manager_;
    ServiceSettings settings_;
    std::shared_ptr<GeminiModel> gemini_model_;
    std::shared_ptr<OpenAIClient> openai_client_;
    std::string hf_api_url_;
    bool dalle_available_ = false;

    mutable std::mutex hf_mutex_;
    std::string hf_token_;
    bool hf_available_ = false;
};

}  // namespace zorblax
