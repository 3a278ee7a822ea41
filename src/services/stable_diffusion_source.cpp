#include "services/stable_diffusion_source.h"

#include "credentials/api_configuration.h"
#include "base/ascii.h"
#include "clients/service_text.h"
#include "net/http.h"
#include "base/secret_text.h"
#include "config/settings.h"
#include "services/failure.h"
#include "services/option_rules.h"

#include <nlohmann/json.hpp>


namespace zorblax {
namespace {

using nlohmann::json;

// A generated image is a few megabytes; a reply far larger is not one.
constexpr std::size_t kMaxReplyBytes = std::size_t{64} * 1024 * 1024;
// The service's error objects are flat. Deeper nesting is refused while parsing, so
// writing a reply out as text can never recurse without bound.
constexpr int kMaxJsonDepth = 64;

constexpr const char* kHubSite = "https://huggingface.co";

std::string quota_message() {
    return std::string("Stable Diffusion Quota Exceeded: You've used up your free credits.\n\n"
                       "Your API token is VALID, but you have no remaining quota.\n\n"
                       "Options:\n"
                       "  \u2022 Wait for monthly quota reset\n"
                       "  \u2022 Upgrade your plan at: ") +
           kHubSite + "/pricing\n  \u2022 Check usage at: " + kHubSite + "/settings/billing";
}

std::string loading_message() {
    return "Stable Diffusion Model Loading: The model is currently loading.\n\n"
           "Please wait 20-30 seconds and try again.";
}

std::string unexpected_type_message(const std::string& content_type) {
    return "Stable Diffusion Error: Unexpected response type '" + content_type +
           "'.\n\nExpected image data but received something else.";
}

std::string status_message(long status, const std::string& reason) {
    switch (status) {
        case 401:
            return std::string("Stable Diffusion Authentication Error: Your API token is invalid or has expired.\n\n"
                               "Please check your token at: ") +
                   kHubSite + "/settings/tokens";
        case 402:
            return quota_message();
        case 429:
            return std::string("Stable Diffusion Rate Limit: You've exceeded your quota or rate limit.\n\n"
                               "Your API token is VALID, but quota is exhausted.\n\n"
                               "Check your usage at: ") +
                   kHubSite + "/settings/billing";
        case 503:
            return "Stable Diffusion Service Unavailable: The model is loading or service is down.\n\n"
                   "Please wait 20-30 seconds and try again.";
        default:
            return "Stable Diffusion HTTP Error " + std::to_string(status) + ": " + reason;
    }
}

EngineError::Reason status_reason(long status) {
    switch (status) {
        case 401: return EngineError::Reason::Authentication;
        case 402:
        case 429: return EngineError::Reason::Quota;
        default: return EngineError::Reason::Other;
    }
}

/** The decoded body, or nothing when it is not JSON (or nested beyond reason). */
std::optional<json> parse_json(const std::string& body) {
    struct TooDeep {};
    try {
        return json::parse(body, [](int depth, json::parse_event_t, json&) {
            if (depth > kMaxJsonDepth) throw TooDeep{};
            return true;
        });
    } catch (const json::exception&) {
        return std::nullopt;
    } catch (const TooDeep&) {
        return std::nullopt;
    }
}

/** The service's error text from a decoded reply. Throws std::runtime_error for a
 *  reply that is not an object, or whose "error" member is not text. */
std::string error_text_of(const json& reply) {
    if (!reply.is_object()) {
        throw std::runtime_error(std::string("the JSON reply is not an object but ") + reply.type_name());
    }
    const auto error = reply.find("error");
    if (error == reply.end()) return reply.dump();
    if (!error->is_string()) {
        throw std::runtime_error(std::string("the \"error\" member of the reply is not text but ") +
                                 error->type_name());
    }
    return error->get<std::string>();
}

/** A reply that decodes as JSON always ends the call with its message, whatever its
 *  status: the service explains itself better than the status code does. A service
 *  may echo what it was sent, so the token is blanked out of its text. */
void raise_for_json_reply(const HttpResponse& response, const std::string& token) {
    const auto reply = parse_json(response.body);
    if (!reply) return;
    const std::string error_text = without_secret(error_text_of(*reply), token);
    const std::string folded = ascii_lower(error_text);
    ServiceReply failed(response.status, response.headers, response.body);
    // An account without credits left answers 402, in words that say neither quota nor
    // rate limit.
    if (folded.find("quota") != std::string::npos || folded.find("rate limit") != std::string::npos ||
        response.status == 402) {
        throw EngineError(quota_message(), std::move(failed), EngineError::Reason::Quota);
    }
    if (folded.find("loading") != std::string::npos) throw EngineError(loading_message(), std::move(failed));
    const bool refused = folded.find("401") != std::string::npos || folded.find("authentication") != std::string::npos;
    throw EngineError("Stable Diffusion API Error: " + readable_service_text(error_text, "Stable Diffusion error reply"),
                      std::move(failed),
                      refused ? EngineError::Reason::Authentication : EngineError::Reason::Other);
}

/** `{"inputs": prompt}`, with `parameters` for what the options ask beyond a square
 *  image with the model's own seed. */
json request_body(const std::string& prompt, const ImageOptions& options) {
    json body{{"inputs", prompt}};
    json parameters = json::object();
    if (options.shape != ImageShape::Square) {
        const RequestedSize size = requested_size(StableDiffusionSource::rules({}), options);
        parameters["width"] = size.width;
        parameters["height"] = size.height;
    }
    if (options.seed) parameters["seed"] = *options.seed;
    if (!options.negative_prompt.empty()) parameters["negative_prompt"] = options.negative_prompt;
    if (!parameters.empty()) body["parameters"] = std::move(parameters);
    return body;
}

}  // namespace

ServiceOptionRules StableDiffusionSource::rules(std::string_view) {
    ServiceOptionRules rules;
    rules.min_side = 512;
    rules.max_side = 1536;
    rules.multiple = 8;
    rules.seed = true;
    rules.negative_prompt = true;
    rules.negative_prompt_limit = 1000;
    return rules;
}

std::string StableDiffusionSource::chosen_model(const ModelContext& context) { return context.settings.in_effect("HF_IMAGE_MODEL"); }

ServiceImage StableDiffusionSource::generate(const std::string& prompt, const ImageOptions& options,
                                             const CancelFlagPtr& cancel) {
    // One copy for the guard and the header: a token refresh may replace the stored
    // token while this request is under way.
    const std::string token = context_.credentials.hf_token();
    if (token.empty()) throw EngineError("Stable Diffusion Error: HUGGINGFACE_API_TOKEN is missing in the .env file.");

    try {
        HttpRequest request;
        request.method = "POST";
        request.url = context_.credentials.hf_api_url();
        request.headers = {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}};
        request.body = request_body(prompt, options).dump(-1, ' ', false, json::error_handler_t::replace);
        request.timeout = context_.settings.huggingface_timeout;
        request.max_body_bytes = kMaxReplyBytes;
        request.cancel = cancel;
        throw_if_cancelled(cancel);
        HttpResponse response = http_send(request);
        throw_if_cancelled(cancel);

        const std::string content_type = response.header("Content-Type").value_or("");
        if (content_type.find("application/json") != std::string::npos) raise_for_json_reply(response, token);
        if (response.status >= 400 && response.status <= 599) {
            fail(status_message(response.status, without_secret(response.reason, token)),
                 ServiceReply(response.status, response.headers, response.body), status_reason(response.status));
        }
        if (!content_type.starts_with("image/")) throw EngineError(unexpected_type_message(content_type));
        ServiceImage image;
        image.bytes = std::move(response.body);
        image.model = context_.settings.in_effect("HF_IMAGE_MODEL");
        if (options.seed) image.seed = *options.seed;
        return image;
    } catch (const EngineError&) {
        throw;  // finished messages; the ones that are logged were logged where raised
    } catch (const OperationCancelled&) {
        throw;
    } catch (const HttpError& e) {
        if (e.kind() == HttpError::Kind::Timeout) {
            const std::string message =
                "Stable Diffusion Timeout: The model is busy or the network connection timed out. This is often "
                "temporary\u2014please try pressing 'Generate Image' again.";
            fail_network(message, message);
        }
        const std::string error = without_secret(e.what(), token);
        if (e.kind() == HttpError::Kind::Connection) {
            fail_network("Error generating image with Stable Diffusion: " + error, "Stable Diffusion error: " + error);
        }
        fail("Error generating image with Stable Diffusion: " + error, "Stable Diffusion error: " + error);
    } catch (const std::exception& e) {
        const std::string error = without_secret(e.what(), token);
        fail("Error generating image with Stable Diffusion: " + error, "Stable Diffusion error: " + error);
    }
}

EngineError StableDiffusionSource::save_failure(const ImageSaveError& failure) const {
    if (failure.step() == ImageSaveError::Step::Decode) {
        const std::string error = without_secret(failure.what(), context_.credentials.hf_token());
        log_line("Error generating image with Stable Diffusion: " + error);
        return EngineError("Stable Diffusion error: " + error);
    }
    const std::string message = std::string("Error saving Stable Diffusion image: ") + failure.what();
    log_line(message);
    return EngineError(message);
}

}  // namespace zorblax
