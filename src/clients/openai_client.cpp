/*
 * Builds the JSON requests for listing models and generating images, sends them and turns the
 * replies into plain structs. Both kinds of request go through send, which adds the key, maps
 * transport failures to OpenAIError and returns only a JSON object that came with a 2xx status.
 * Other statuses end in throw_error_reply, which makes the message from the error body. The
 * message and the kept body have the key taken out before they go into the exception.
 */
#include "clients/openai_client.h"

#include "net/http.h"
#include "clients/json_fields.h"
#include "base/secret_text.h"
#include "clients/service_text.h"

#include <nlohmann/json.hpp>

namespace zorblax {
namespace {

using json = nlohmann::json;
using Kind = OpenAIError::Kind;

[[noreturn]] void throw_error_reply(const HttpResponse& response, const std::string& key) {
    const json body = json::parse(response.body, nullptr, false);
    // A body that is not JSON, such as a proxy's HTML page, parses to a discarded value instead of
    // throwing; error is then null and the raw body is used below. The contains test must come
    // first, since operator[] on a const json needs the key to exist.
    const json error = body.is_object() && body.contains("error") ? body["error"] : json();
    const std::string message = string_member(error, "message");
    const std::string type = string_member(error, "type");
    const std::string code = string_member(error, "code");

    std::string text = "Error code: " + std::to_string(response.status) + " - ";
    if (error.is_object()) {
        text += message.empty() ? response.reason : message;
        // A 401 with message "Bad key", type "auth" and no code reads "Error code: 401 - Bad key
        // (type: auth, code: none)".
        if (!type.empty() || !code.empty()) {
            text += " (type: " + (type.empty() ? std::string("none") : type) +
                    ", code: " + (code.empty() ? std::string("none") : code) + ")";
        }
    } else {
        // The key is removed first because readable_service_text writes a long body to the console
        // in full.
        text += response.body.empty()
                    ? response.reason
                    : readable_service_text(without_secret(response.body, key), "OpenAI error reply");
    }
    const Kind kind = response.status == 401 ? Kind::Authentication : Kind::Api;
    // The key is removed before ServiceReply cuts the body to 16 KiB; a key split by that cut
    // would no longer match.
    throw OpenAIError(kind, without_secret(text, key), response.status, type, code)
        .with_reply(ServiceReply(response.status, response.headers, without_secret(response.body, key)));
}

json send(HttpRequest request, const std::string& key, std::chrono::milliseconds timeout,
          const CancelFlagPtr& cancel = {}) {
    request.headers.emplace_back("Authorization", "Bearer " + key);
    request.timeout = timeout;
    const HttpResponse response = send_cancellable(std::move(request), cancel, [&key](const HttpError& e) {
        const std::string what = without_secret(e.what(), key);
        switch (e.kind()) {
            case HttpError::Kind::Timeout: throw OpenAIError(Kind::Timeout, "Request timed out. (" + what + ")");
            case HttpError::Kind::Connection: throw OpenAIError(Kind::Connection, "Connection error. (" + what + ")");
            case HttpError::Kind::Other: throw OpenAIError(Kind::Other, what);
        }
    });
    // A redirect status that arrives here, such as 302, counts as an error reply too.
    if (response.status < 200 || response.status > 299) throw_error_reply(response, key);
    json body = json::parse(response.body, nullptr, false);
    // The callers look up "data" by name, so a valid reply such as [] is refused here as well.
    if (body.is_discarded() || !body.is_object()) throw OpenAIError(Kind::Other, "The reply is not a JSON object");
    return body;
}

}  // namespace

OpenAIClient::OpenAIClient(std::string api_key, std::string base_url, std::chrono::milliseconds timeout)
    : api_key_(std::move(api_key)), base_url_(std::move(base_url)), timeout_(timeout) {
    // Tests the member, because the parameter has already been moved from.
    if (has_control_character(api_key_)) {
        throw OpenAIError(Kind::Other, "The API key contains a character that cannot be sent");
    }
}

std::vector<std::string> OpenAIClient::list_models() const {
    std::vector<std::string> ids;
    for (auto& entry : list_model_entries()) ids.push_back(std::move(entry.id));
    return ids;
}

std::vector<OpenAIModelEntry> OpenAIClient::list_model_entries() const {
    HttpRequest request;
    // The path is simply appended: a base ending in /v1 gives /v1/models, one ending in /v1/ would
    // give /v1//models.
    request.url = base_url_ + "/models";
    const json reply = send(std::move(request), api_key_, timeout_);
    const auto data = reply.find("data");
    if (data == reply.end() || !data->is_array()) throw OpenAIError(Kind::Other, "The model list has no data");
    std::vector<OpenAIModelEntry> entries;
    for (const auto& model : *data) {
        auto id = string_member(model, "id");
        if (id.empty()) continue;
        const auto created = model.find("created");
        // An integer 1700000000 is kept, while null, a string or 1.7e9 counts as no time and gives
        // 0.
        const bool has_time = created != model.end() && created->is_number_integer();
        const auto shutdown = model.find("shutdown_date");
        std::string shutdown_date = shutdown != model.end() && shutdown->is_string() ? shutdown->get<std::string>() : "";
        entries.push_back({std::move(id), has_time ? created->get<std::int64_t>() : 0, std::move(shutdown_date)});
    }
    return entries;
}

std::vector<GeneratedImage> OpenAIClient::generate_image(const std::string& model, const std::string& prompt,
                                                         const std::string& size,
                                                         const std::optional<std::string>& quality, int n,
                                                         const CancelFlagPtr& cancel,
                                                         const std::optional<std::string>& background) const {
    // Keeps the fields in the order they are added, where plain json would sort them by name. An
    // unset quality or background is left out altogether, not sent as null.
    nlohmann::ordered_json body;
    body["model"] = model;
    body["prompt"] = prompt;
    body["size"] = size;
    if (quality) body["quality"] = *quality;
    body["n"] = n;
    if (background) body["background"] = *background;

    HttpRequest request;
    request.method = "POST";
    request.url = base_url_ + "/images/generations";
    request.headers.emplace_back("Content-Type", "application/json");
    // With the replace handler, invalid UTF-8 in the prompt becomes U+FFFD; the default handler
    // would throw a json exception, which is not an OpenAIError.
    request.body = body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    const json reply = send(std::move(request), api_key_, timeout_, cancel);

    const auto data = reply.find("data");
    if (data == reply.end() || !data->is_array()) throw OpenAIError(Kind::Other, "The reply has no image list");
    std::vector<GeneratedImage> images;
    for (const auto& entry : *data) {
        GeneratedImage image;
        if (auto url = string_member(entry, "url"); !url.empty()) image.url = std::move(url);
        if (auto b64 = string_member(entry, "b64_json"); !b64.empty()) image.b64_json = std::move(b64);
        if (auto revised = string_member(entry, "revised_prompt"); !revised.empty()) {
            image.revised_prompt = std::move(revised);
        }
        // An entry with none of the three strings is still added, so positions match the reply's
        // list. The count is not compared with n.
        images.push_back(std::move(image));
    }
    return images;
}

}  // namespace zorblax
