// The Hugging Face token checks of APIConfiguration: the refresh, the combined check
// and the three single checks against the hub.

#include "credentials/api_configuration.h"
#include "clients/hf_model_serving.h"

#include "base/ascii.h"
#include "net/http.h"
#include "clients/json_fields.h"
#include "base/secret_text.h"

#include <nlohmann/json.hpp>


namespace zorblax {
namespace {

/** The texts one single check gives for the failures every check can meet. */
struct FailureTexts {
    const char* timeout;
    const char* connection;
    const char* request_error;  ///< followed by the failure's own text
    const char* unexpected;     ///< followed by the failure's own text
};

TokenCheckResult unavailable(std::string error, KeyProblem problem = KeyProblem::Other) {
    return TokenCheckResult{false, std::move(error), std::nullopt, problem};
}

/** A GET to the hub with the token; a reply of any status comes back, transport and
 *  other failures become results with the given texts (without the token). */
template <class ReadReply>
TokenCheckResult hub_check(const std::string& url, const std::string& token, std::chrono::milliseconds timeout,
                           const FailureTexts& texts, ReadReply read_reply) {
    try {
        HttpRequest request;
        request.url = url;
        request.headers.emplace_back("Authorization", "Bearer " + token);
        request.timeout = timeout;
        return read_reply(http_send(request));
    } catch (const HttpError& e) {
        if (e.kind() == HttpError::Kind::Timeout) return unavailable(texts.timeout);
        if (e.kind() == HttpError::Kind::Connection) return unavailable(texts.connection);
        return unavailable(texts.request_error + without_secret(e.what(), token));
    } catch (const std::exception& e) {
        return unavailable(texts.unexpected + without_secret(e.what(), token));
    }
}

/** The account's name; "Unknown" when the reply is no object or has no text under
 *  "name". A name that is there but empty stays empty. */
std::string account_name(const std::string& body) {
    const nlohmann::json reply = nlohmann::json::parse(body, nullptr, false);
    if (!reply.is_object()) return "Unknown";
    const auto name = reply.find("name");
    return name != reply.end() && name->is_string() ? name->get<std::string>() : "Unknown";
}

bool speaks_of_authentication(const std::string& error) {
    const std::string lowered = ascii_lower(error);
    return error.find("401") != std::string::npos || error.find("403") != std::string::npos ||
           lowered.find("authentication") != std::string::npos;
}

}  // namespace

TokenCheckResult APIConfiguration::revalidate_hf_token(const std::string& token) {
    set_hf_token(token);  // replaces the old token whatever the new one holds
    if (auto error = token_format_error(token); !error.empty()) {
        return unavailable(error, token_format_problem(token));
    }
    TokenCheckResult result = validate_hf_token_multiple_methods(token);
    // The hub's answer may have changed since start-up: ask again.
    const ModelServingResult serving =
        result.available ? check_hf_model_serving(settings_, token) : ModelServingResult{};
    std::lock_guard lock(hf_mutex_);
    hf_model_serving_ = serving;
    return result;
}

TokenCheckResult APIConfiguration::validate_hf_token_multiple_methods(const std::string& token) {
    // Each later check runs only when the earlier ones found the token unusable.
    const TokenCheckResult account = validate_hf_token_direct_api(token);
    if (account.available) {
        return account;
    }
    const TokenCheckResult library = validate_hf_token_hub_library(token);
    if (library.available) {
        return library;
    }
    const TokenCheckResult model = validate_hf_token_model_access(token);
    if (model.available) {
        return model;
    }
    // An answer about the token itself says more than a time-out or a missing library.
    for (const TokenCheckResult* result : {&account, &library, &model}) {
        if (speaks_of_authentication(result->error)) return *result;
    }
    return account;
}

TokenCheckResult APIConfiguration::validate_hf_token_direct_api(const std::string& token) const {
    // The older "/api/whoami" refuses current tokens with 401, which would make a
    // working token look rejected; the hub's own clients ask "whoami-v2".
    static constexpr FailureTexts kTexts{"Request timeout", "Connection failed", "Request error: ",
                                         "Unexpected error: "};
    return hub_check(settings_.address("HF_ENDPOINT") + "/api/whoami-v2", token, settings_.hub_account_timeout, kTexts,
                     [](const HttpResponse& reply) {
                         switch (reply.status) {
                             case 200: return TokenCheckResult{true, "", account_name(reply.body)};
                             case 401: return unavailable("Authentication failed (401)", KeyProblem::AuthenticationFailed);
                             case 403: return unavailable("Permission denied (403)");
                             // The lookup is rate limited strictly; being limited still means the token was accepted.
                             case 429: return TokenCheckResult{true, "Rate limited but token appears valid", std::nullopt};
                             default: return unavailable("HTTP " + std::to_string(reply.status));
                         }
                     });
}

TokenCheckResult APIConfiguration::validate_hf_token_hub_library(const std::string&) const {
    // No hub client library exists for this program; the combined check moves on.
    return unavailable("huggingface_hub library not available");
}

TokenCheckResult APIConfiguration::validate_hf_token_model_access(const std::string& token) const {
    static constexpr FailureTexts kTexts{"Model access timeout", "Model access connection failed",
                                         "Model access error: ", "Model access unexpected error: "};
    const std::string url = hf_model_info_url(settings_);
    return hub_check(url, token, settings_.hub_timeout, kTexts, [](const HttpResponse& reply) {
        switch (reply.status) {
            case 200: return TokenCheckResult{true, "", std::string("Model access confirmed")};
            case 401: return unavailable("Model access denied (401)");
            case 403: return unavailable("Model access forbidden (403)");
            default: return unavailable("Model access failed (HTTP " + std::to_string(reply.status) + ")");
        }
    });
}

}  // namespace zorblax
