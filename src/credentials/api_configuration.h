#pragma once

#include "credentials/credential_registry.h"
#include "clients/hf_model_serving.h"
#include "credentials/validation_status.h"
#include "config/settings.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zorblax {

class GeminiClient;
class GeminiModel;
class OpenAIClient;

/** The credentials: keys from the settings snapshot, checked once at start-up by the
 *  credential table's checks (credential_registry.h). The Gemini model handle and the
 *  OpenAI client are set by that one pass and never change afterwards, so workers
 *  read them without a lock. The Hugging Face token can be replaced later by the
 *  token tools while a worker reads it, so it lives under a mutex; readers get copies.
 *  Whether a key works is the checks' result, kept by the window's session alone.
 *  The validation and the token checks never throw: every failure becomes a text. */
class APIConfiguration {
public:
    explicit APIConfiguration(ServiceSettings settings = ServiceSettings::from_environment());
    ~APIConfiguration();
    APIConfiguration(const APIConfiguration&) = delete;
    APIConfiguration& operator=(const APIConfiguration&) = delete;

    /** The start-up validation; the controller calls it once, right after the engine
     *  exists, on a worker. Every credential's check runs, side by side, each on its own. */
    ValidationStatus initialize_apis(const CancelFlagPtr& cancel = nullptr);
    /** One credential's check (the Settings dialog's Check). */
    ServiceStatus validate_service(KeyedService service, CheckPurpose purpose = CheckPurpose::Startup,
                                   const CancelFlagPtr& cancel = nullptr);

    // The built-in credentials' checks (the table calls them).
    ServiceStatus validate_gemini(CheckPurpose purpose = CheckPurpose::Startup);
    ServiceStatus validate_openai();
    ServiceStatus validate_huggingface();

    /** True exactly when the Gemini model handle is set. */
    bool ensure_gemini_available() const { return gemini_model_ != nullptr; }
    /** Names of the models the Gemini key can write content with ("models/" removed),
     *  in listing order; empty on any failure. */
    std::vector<std::string> get_available_models() const;

    // Hugging Face token checks (hf_token_checks.cpp).
    /** Takes the token (the settings store's, read again on the window's thread) in
     *  place of the old one and checks it. */
    TokenCheckResult revalidate_hf_token(const std::string& token);
    /** Tries the three checks in turn. */
    TokenCheckResult validate_hf_token_multiple_methods(const std::string& token);
    TokenCheckResult validate_hf_token_direct_api(const std::string& token) const;
    TokenCheckResult validate_hf_token_hub_library(const std::string& token) const;
    TokenCheckResult validate_hf_token_model_access(const std::string& token) const;

    std::shared_ptr<GeminiModel> gemini_model() const { return gemini_model_; }
    /** The client the Gemini check made when it reached the service with a working key
     *  (its listing answered), else null. */
    std::shared_ptr<GeminiClient> gemini_client() const { return gemini_listed_ ? gemini_client_ : nullptr; }
    /** GEMINI_IMAGE_MODEL when set, else the newest image model the key's listing
     *  offered (newest_image_model); empty when neither names one. */
    std::string gemini_image_model() const;
    std::shared_ptr<OpenAIClient> openai_client() const { return openai_client_; }
    /** OPENAI_IMAGE_MODEL when set, else the model the validation chose from the
     *  account's listing, else "dall-e-3". */
    std::string openai_image_model() const;
    const std::string& hf_api_url() const { return hf_api_url_; }
    const ServiceSettings& settings() const { return settings_; }

    std::string hf_token() const;
    void set_hf_token(std::string token);
    /** Whether the inference endpoint serves HF_IMAGE_MODEL, as found by the start-up
     *  validation or the latest refresh; Unknown before either. */
    ModelServingResult hf_model_serving() const;

private:
    /** The Gemini check when no model is set. */
    ServiceStatus gemini_without_model(const std::string& key, CheckPurpose purpose);
    /** Keeps what a Gemini listing that answered tells of the image models. */
    void note_gemini_listing(const std::vector<std::string>& available);
    /** The format tests shared by the validation and the refresh; an error text, or
     *  empty when the token may go on to the service checks. */
    static std::string token_format_error(const std::string& token);
    /** The kind of the format error: Missing, Format, Other, or None when it has none. */
    static KeyProblem token_format_problem(const std::string& token);

    ServiceSettings settings_;
    std::shared_ptr<GeminiClient> gemini_client_;  ///< configured by the validation
    std::shared_ptr<GeminiModel> gemini_model_;
    std::shared_ptr<OpenAIClient> openai_client_;
    std::string hf_api_url_;
    std::string chosen_openai_image_model_;  ///< from the listing; set by the validation
    std::string chosen_gemini_image_model_;  ///< from the Gemini listing; set by the validation
    bool gemini_listed_ = false;             ///< the Gemini listing answered the key

    mutable std::mutex hf_mutex_;
    std::string hf_token_;
    ModelServingResult hf_model_serving_;
};

}  // namespace zorblax
