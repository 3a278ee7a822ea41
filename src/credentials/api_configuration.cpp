/*
 * Checks the API keys of one settings snapshot against their services and keeps what comes out of
 * it: clients, the Gemini model handle, the chosen image models and the Hugging Face token.
 * initialize_apis() walks the credential table, whose built-in entries call back into the
 * validate_ methods here; validate_service() takes the same route for a single key. Those methods
 * test the cheap things first (is there a key, may it go to the configured host) and call the
 * service last. Until a check has got far enough, the getters give null, an empty text or a
 * fallback name.
 */
#include "credentials/api_configuration.h"

#include "credentials/gemini_model_choice.h"
#include "credentials/key_hosts.h"
#include "credentials/openai_image_model.h"
#include "base/ascii.h"
#include "clients/gemini_client.h"
#include "clients/openai_client.h"
#include "base/worker_queue.h"

#include <algorithm>

namespace zorblax {
namespace {

constexpr const char* kTokenPrefix = "hf_";
constexpr const char* kGeminiModelSetting = "GEMINI_MODEL";
constexpr const char* kGeminiImageModelSetting = "GEMINI_IMAGE_MODEL";
constexpr std::size_t kMaxSuggestions = 3;

// The case of the name does not matter: "Gemini-FLASH" matches as well.
bool contains_flash(const std::string& name) {
    return ascii_lower(name).find("flash") != std::string::npos;
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& name : names) {
        // The separator depends on what has been written so far, so one name comes out bare and an
        // empty list gives an empty text.
        if (!out.empty()) out += ", ";
        out += name;
    }
    return out;
}

/** Up to three names to offer when the configured model is not listed, all from the
 *  listing; none when it is empty. */
std::vector<std::string> suggestions_from(const std::vector<std::string>& available) {
    std::vector<std::string> picks;
    for (const auto& name : available) {
        // Only Flash models are offered while there is at least one: a listing of six models with
        // two Flash ones gives two names, not three. The list is not filled up with others.
        if (picks.size() < kMaxSuggestions && contains_flash(name)) picks.push_back(name);
    }
    if (picks.empty()) {
        // Without a Flash model the first names of the listing stand in. The min() keeps the end
        // iterator inside a listing of fewer than three.
        picks.assign(available.begin(), available.begin() + std::min(available.size(), kMaxSuggestions));
    }
    return picks;
}

/** Names of the listed models that can write content, "models/" removed, in listing order. */
std::vector<std::string> content_models(const GeminiClient& client) {
    std::vector<std::string> names;
    // Failures of the listing are not caught here. They pass to the callers, which each turn them
    // into something different: an empty list, a verdict on the key, or the text about the missing
    // model.
    for (const auto& model : client.list_models()) {
        const auto& methods = model.supported_generation_methods;
        if (std::find(methods.begin(), methods.end(), "generateContent") == methods.end()) continue;
        std::string name = model.name;
        // Seven is the length of "models/", so "models/gemini-2.5-flash" becomes
        // "gemini-2.5-flash". GEMINI_MODEL is compared with this short form, so the setting has to
        // be written without the prefix.
        if (name.starts_with("models/")) name.erase(0, 7);
        names.push_back(std::move(name));
    }
    return names;
}

/** The verdict on a key whose model listing failed: the service's refusal of the key,
 *  or the listing's own failure; never a missing model. */
ServiceStatus listing_failure(const GeminiError& e) {
    ServiceStatus status;
    // The reason is tested before the kind, because only this branch adds the service's own
    // message to the text. A refusal with another reason can still count as an authentication
    // failure through its kind below.
    if (e.reason() == "API_KEY_INVALID" || e.reason() == "API_KEY_EXPIRED") {
        status.error = "Invalid API key";
        if (!e.service_message().empty()) status.error += " (" + e.service_message() + ")";
        status.problem = KeyProblem::AuthenticationFailed;
    } else if (e.kind() == GeminiError::Kind::PermissionDenied) {
        status.error = "Permission denied - API key may be invalid or expired";
        status.problem = KeyProblem::AuthenticationFailed;
    } else {
        // Anything else says nothing about the key, so the problem is Other and not
        // AuthenticationFailed.
        status.error = std::string("Could not list the Gemini models: ") + e.what();
        status.problem = KeyProblem::Other;
    }
    return status;
}

/** A check that throws after all is a failed check, never a failed start-up. */
ServiceStatus check_safely(const CredentialEntry& entry, const CheckContext& context) {
    try {
        // Runs on a worker during start-up. The catch covers std::exception and what derives from
        // it; a check that throws another type is not caught here.
        return entry.check(context);
    } catch (const std::exception& e) {
        ServiceStatus status;
        status.error = e.what();
        status.problem = KeyProblem::Other;
        return status;
    }
}

std::size_t code_points(const std::string& text) {
    // Counts the bytes that do not have the form 10xxxxxx, which in UTF-8 continue a character.
    // "é" is the two bytes C3 A9: the first counts, the second does not, so the result is 1.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

// The address is built from settings_, not from the parameter, which has been moved from by then.
// This needs settings_ to be declared before hf_api_url_, as members are initialised in the order
// of declaration. The address is fixed from here on.
APIConfiguration::APIConfiguration(ServiceSettings settings)
    : settings_(std::move(settings)),
      hf_api_url_(settings_.address("HF_INFERENCE_ENDPOINT") + "/models/" + settings_.in_effect("HF_IMAGE_MODEL")) {}

APIConfiguration::~APIConfiguration() = default;

ValidationStatus APIConfiguration::initialize_apis(const CancelFlagPtr& cancel) {
    // Each check stands on its own: one failing never skips another. They run side by
    // side, so start-up waits for the slowest instead of the sum; each writes only its
    // own members (the Hugging Face ones under their mutex) and none of them logs.
    const std::vector<CredentialEntry>& table = credentials();
    // Sized before the workers start, so each part writes its own element and the vector never
    // grows under them. That is why no lock is needed here.
    std::vector<ServiceStatus> verdicts(table.size());
    WorkerQueue checks({.threads = 2});
    checks.run_parts(static_cast<int>(table.size()), [&](int part) {
        const auto index = static_cast<std::size_t>(part);
        verdicts[index] = check_safely(table[index], CheckContext{*this, settings_, cancel, CheckPurpose::Startup});
    });
    ValidationStatus status;
    // Copied over on the calling thread, once run_parts() is through, because operator[] adds
    // entries to a shared list. The statuses are added in the order of the table, whichever check
    // finished first.
    for (std::size_t i = 0; i < table.size(); ++i) status[table[i].id] = std::move(verdicts[i]);
    return status;
}

ServiceStatus APIConfiguration::validate_service(KeyedService service, CheckPurpose purpose,
                                                 const CancelFlagPtr& cancel) {
    const CredentialEntry* entry = find_credential(service);
    // A service that is not in the table gets a default status, with no error text to explain it.
    if (!entry) return {};
    return check_safely(*entry, CheckContext{*this, settings_, cancel, purpose});
}

std::vector<std::string> APIConfiguration::get_available_models() const {
    // The client exists only once a Gemini check has got past the key and host tests. Each call
    // here asks the service again; the listing seen by the check is not reused.
    if (!gemini_client_) return {};
    try {
        return content_models(*gemini_client_);
    } catch (const std::exception&) {
        return {};
    }
}

ServiceStatus APIConfiguration::validate_gemini(CheckPurpose purpose) {
    ServiceStatus status;
    const std::string key = settings_.key(credential_setting(KeyedService::Gemini));
    if (key.empty()) {
        status.error = "GEMINI_API_KEY not found in .env file";
        status.problem = KeyProblem::Missing;
        return status;
    }
    const std::string model_name = settings_.key(kGeminiModelSetting);
    // Tested before the host, so that a missing model gets its own text, or a proposal in the
    // Settings dialog. That path makes its own host test.
    if (model_name.empty()) return gemini_without_model(key, purpose);
    // Has to come before the client is made: the listing below is the first call that uses the
    // key, and a refused host must not receive it.
    if (std::string refusal = key_hosts_refusal(settings_, KeyedService::Gemini); !refusal.empty()) {
        status.error = refusal;
        status.problem = KeyProblem::Other;
        return status;
    }
    try {
        gemini_client_ = std::make_shared<GeminiClient>(key, settings_.address("GOOGLE_GEMINI_BASE_URL"), settings_.gemini_timeout);
        std::vector<std::string> available;
        // The inner try separates a failed listing from the rest. A GeminiError from the listing
        // ends the check with its own verdict, so the GeminiError handler further down only sees
        // errors from making the client or the model handle.
        try {
            available = content_models(*gemini_client_);
        } catch (const GeminiError& e) {
            return listing_failure(e);
        }
        status.offered_models = available;
        // Noted before the configured model is looked up: even when GEMINI_MODEL is not in the
        // listing, the client and the image model can be used, because the key has proved to work.
        note_gemini_listing(available);
        if (std::find(available.begin(), available.end(), model_name) != available.end()) {
            // The one place where the model handle is set, and thus what makes
            // ensure_gemini_available() true. The name must match a listed one exactly, case
            // included.
            gemini_model_ = gemini_client_->model(model_name);
            status.available = true;
            status.model = model_name;
        } else if (available.empty()) {
            status.error = "Model '" + model_name + "' not found. The key lists no model that can write text.";
            status.problem = KeyProblem::Other;
        } else {
            status.error = "Model '" + model_name + "' not found. Available models: " + joined(suggestions_from(available));
            if (std::string line = offered_models_line(available); !line.empty()) status.error += "\n" + line;
            status.problem = KeyProblem::Other;
        }
    } catch (const GeminiError& e) {
        status.problem = KeyProblem::Other;
        if (e.kind() == GeminiError::Kind::PermissionDenied) {
            status.error = "Permission denied - API key may be invalid or expired";
            status.problem = KeyProblem::AuthenticationFailed;
        } else if (e.kind() == GeminiError::Kind::InvalidArgument) {
            status.error = "Invalid API key format";
        } else {
            status.error = "API key validation failed - please check your key";
        }
    } catch (const std::exception&) {
        status.error = "API key validation failed - please check your key";
        status.problem = KeyProblem::Other;
    }
    return status;
}

// Never sets gemini_model_, even when it reports a proposal as available: the proposed model takes
// effect only through the settings.
ServiceStatus APIConfiguration::gemini_without_model(const std::string& key, CheckPurpose purpose) {
    // The start-up check fails with its own text, and names what the key offers; the
    // Settings Check proposes the newest stable Flash model for the user to save.
    ServiceStatus status;
    status.error = std::string(kGeminiModelSetting) + " not found in .env file";
    status.problem = KeyProblem::Missing;
    // A refused host is not named here; the user reads about the missing model first.
    if (!key_hosts_refusal(settings_, KeyedService::Gemini).empty()) return status;
    std::vector<std::string> available;
    try {
        gemini_client_ = std::make_shared<GeminiClient>(key, settings_.address("GOOGLE_GEMINI_BASE_URL"), settings_.gemini_timeout);
        available = content_models(*gemini_client_);
    } catch (const GeminiError& e) {
        // In the Settings dialog a bad key matters more than the missing model, so it is reported.
        // At start-up the text about the missing model stays.
        return purpose == CheckPurpose::Settings ? listing_failure(e) : status;
    } catch (const std::exception&) {
        return status;
    }
    status.offered_models = available;
    note_gemini_listing(available);
    if (purpose == CheckPurpose::Settings) {
        // Without a stable Flash model there is nothing to propose, and the Settings check ends
        // like the start-up one, with the list of offered models.
        if (const auto chosen = newest_stable_flash(available)) {
            ServiceStatus proposal;
            proposal.available = true;
            proposal.model = *chosen;
            proposal.offered_models = available;
            proposal.proposed[kGeminiModelSetting] = *chosen;
            proposal.note = "model " + *chosen + " filled in; Save keeps it";
            return proposal;
        }
    }
    if (std::string line = offered_models_line(available); !line.empty()) status.error += "\n" + line;
    return status;
}

ServiceStatus APIConfiguration::validate_openai() {
    ServiceStatus status{false, "dall-e-3", ""};
    const std::string key = settings_.key(credential_setting(KeyedService::OpenAI));
    if (key.empty()) {
        status.error = "OPENAI_API_KEY not found in .env file";
        status.problem = KeyProblem::Missing;
        return status;
    }
    if (std::string refusal = key_hosts_refusal(settings_, KeyedService::OpenAI); !refusal.empty()) {
        status.error = refusal;
        status.problem = KeyProblem::Other;
        return status;
    }
    try {
        // Kept even when the key test below fails; the DALL-E flag records that.
        openai_client_ = std::make_shared<OpenAIClient>(key, settings_.address("OPENAI_BASE_URL"), settings_.openai_timeout);
        // Fetched even when OPENAI_IMAGE_MODEL is set: the call is the test of the key, and the
        // shutdown warning needs the entries.
        const auto listing = openai_client_->list_model_entries();
        // OpenAI has removed dall-e-3 from its API; accounts list the gpt-image models instead.
        if (settings_.in_effect("OPENAI_IMAGE_MODEL").empty()) {
            const auto chosen = choose_openai_image_model(listing);
            if (!chosen) {
                status.error = no_openai_image_model_error();
                status.problem = KeyProblem::NoImageModel;
                return status;
            }
            // Must be stored before openai_image_model() is called below, which would otherwise
            // answer "dall-e-3".
            chosen_openai_image_model_ = *chosen;
        }
        status.available = true;
        status.model = openai_image_model();
        status.warning = openai_shutdown_warning(listing, status.model);
        status.note = "image model: " + status.model + (status.warning.empty() ? "" : " - " + status.warning);
    } catch (const OpenAIError& e) {
        // Only a refusal of the key itself counts as such. A timeout or a server error leaves open
        // whether the key is good.
        const bool refused = e.kind() == OpenAIError::Kind::Authentication;
        status.error = refused ? "Invalid API key" : "API key validation failed";
        status.problem = refused ? KeyProblem::AuthenticationFailed : KeyProblem::Other;
    } catch (const std::exception&) {
        status.error = "API key validation failed";
        status.problem = KeyProblem::Other;
    }
    return status;
}

ServiceStatus APIConfiguration::validate_huggingface() {
    ServiceStatus status{false, "stable-diffusion-xl-base-1.0", ""};
    const std::string token = settings_.key(credential_setting(KeyedService::HuggingFace));
    set_hf_token(token);  // kept even when it fails the format tests
    if (auto error = token_format_error(token); !error.empty()) {
        status.error = error;
        status.problem = token_format_problem(token);
        return status;
    }
    if (std::string refusal = key_hosts_refusal(settings_, KeyedService::HuggingFace); !refusal.empty()) {
        status.error = refusal;
        status.problem = KeyProblem::Other;
        return status;
    }
    const TokenCheckResult result = validate_hf_token_multiple_methods(token);
    status.available = result.available;
    status.error = result.error;
    status.problem = result.problem;
    if (result.available) {
        // Asked only with a token that passed. A model that is not served adds a note and leaves
        // the status available, since the token is still good.
        const ModelServingResult serving = check_hf_model_serving(settings_, token);
        if (serving.serving == ModelServing::NotServed) status.note = serving.message;
        // Locked after the request has returned, so readers of the token do not wait for the
        // network.
        std::lock_guard lock(hf_mutex_);
        hf_model_serving_ = serving;
    }
    return status;
}

// The tests and their order must match token_format_problem(), or a text would go out with the
// wrong kind. "hf_abcdef" has 9 characters and is too short; "hf_abcdefg" has 10 and passes.
std::string APIConfiguration::token_format_error(const std::string& token) {
    if (token.empty()) return "HUGGINGFACE_API_TOKEN not found in .env file";
    if (!token.starts_with(kTokenPrefix)) {
        return std::string("Token format appears invalid (should start with '") + kTokenPrefix + "')";
    }
    if (code_points(token) < 10) return "Token appears too short to be valid";
    return {};
}

KeyProblem APIConfiguration::token_format_problem(const std::string& token) {
    if (token.empty()) return KeyProblem::Missing;
    if (!token.starts_with(kTokenPrefix)) return KeyProblem::Format;
    if (code_points(token) < 10) return KeyProblem::Other;  // too short: no message of its own
    return KeyProblem::None;
}

std::string APIConfiguration::hf_token() const {
    std::lock_guard lock(hf_mutex_);
    return hf_token_;
}

std::string APIConfiguration::openai_image_model() const {
    if (auto model = settings_.in_effect("OPENAI_IMAGE_MODEL"); !model.empty()) return model;
    // The fallback shows before the check has chosen a model, or when it found none.
    return chosen_openai_image_model_.empty() ? std::string("dall-e-3") : chosen_openai_image_model_;
}

void APIConfiguration::note_gemini_listing(const std::vector<std::string>& available) {
    gemini_listed_ = true;
    // A listing without an image model clears an earlier choice.
    chosen_gemini_image_model_ = newest_image_model(available).value_or("");
}

std::string APIConfiguration::gemini_image_model() const {
    if (std::string set = settings_.key(kGeminiImageModelSetting); !set.empty()) return set;
    return chosen_gemini_image_model_;
}

ModelServingResult APIConfiguration::hf_model_serving() const {
    // The copy is made while the lock is held, so a worker never sees a half-written result.
    std::lock_guard lock(hf_mutex_);
    return hf_model_serving_;
}

void APIConfiguration::set_hf_token(std::string token) {
    std::lock_guard lock(hf_mutex_);
    hf_token_ = std::move(token);
}

}  // namespace zorblax
