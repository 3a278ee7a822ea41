/*
 * Turns prompts into generateContent requests, sends them and reads the text or image out of the
 * JSON reply. The public GeminiModel calls build a body and hand it to generate, which goes
 * through send; the reply then passes answer_parts on its way to text_of or image_of.
 * GeminiClient::list_models uses send directly. Transport failures and error replies become
 * GeminiError in send and throw_error_reply, while blocked, stopped or empty answers are found
 * later, by the functions that read the reply.
 */
#include "clients/gemini_client.h"

#include "net/http.h"
#include "clients/json_fields.h"
#include "base/secret_text.h"
#include "clients/service_text.h"

#include <QByteArray>

#include <nlohmann/json.hpp>

#include <optional>
#include <set>

namespace zorblax {
namespace {

using json = nlohmann::json;
using Kind = GeminiError::Kind;

// The service's own status outranks the HTTP code. A status not named here gives Other even where
// the code alone would say more: "UNAVAILABLE" with 429 is Other, an empty status with 429 is
// ResourceExhausted.
Kind kind_of_status(const std::string& status, long http_status) {
    if (status == "DEADLINE_EXCEEDED") return Kind::DeadlineExceeded;
    if (status == "RESOURCE_EXHAUSTED") return Kind::ResourceExhausted;
    if (status == "PERMISSION_DENIED") return Kind::PermissionDenied;
    if (status == "INVALID_ARGUMENT") return Kind::InvalidArgument;
    if (!status.empty()) return Kind::Other;
    // A reply without the service's error body (a proxy, a gateway) is read by its code.
    switch (http_status) {
        case 400: return Kind::InvalidArgument;
        case 403: return Kind::PermissionDenied;
        case 429: return Kind::ResourceExhausted;
        case 504: return Kind::DeadlineExceeded;
        default: return Kind::Other;
    }
}

/** The reason of the first ErrorInfo among the error's details ("API_KEY_INVALID"). */
std::string error_info_reason(const json& error) {
    // value() throws on anything but an object, so the type is tested first. A `details` member of
    // another type is returned as it is, hence the array test after it.
    const json details = error.is_object() ? error.value("details", json::array()) : json::array();
    if (!details.is_array()) return {};
    for (const auto& detail : details) {
        if (string_member(detail, "@type") == "type.googleapis.com/google.rpc.ErrorInfo") {
            return string_member(detail, "reason");
        }
    }
    return {};
}

[[noreturn]] void throw_error_reply(const HttpResponse& response, const std::string& key) {
    // With exceptions off, a body that is not JSON parses to a discarded value. `error` is then
    // null, status and message come out empty, and the text falls back to the HTTP reason phrase.
    const json body = json::parse(response.body, nullptr, false);
    const json error = body.is_object() && body.contains("error") ? body["error"] : json();
    const std::string status = string_member(error, "status");
    const std::string message = string_member(error, "message");
    // The key is taken out before the message is reworked, while it still stands there unaltered.
    // The later pass over `text` also covers the status or reason phrase put in front.
    const std::string readable =
        message.empty() ? std::string() : readable_service_text(without_secret(message, key), "Gemini error reply");
    // For example, 429 with status "RESOURCE_EXHAUSTED" and the readable message "Quota exceeded"
    // gives "429 RESOURCE_EXHAUSTED. Quota exceeded".
    std::string text = std::to_string(response.status) + " ";
    text += status.empty() ? response.reason : status;
    if (!readable.empty()) text += ". " + readable;
    throw GeminiError(kind_of_status(status, response.status), without_secret(text, key), response.status, status,
                      error_info_reason(error), readable)
        .with_reply(response.headers, without_secret(response.body, key));
}

/** Sends one request with the key header and returns the decoded JSON of a 2xx reply. */
json send(const GeminiConnection& connection, HttpRequest request, const CancelFlagPtr& cancel = {}) {
    // Key and time-out are set here, for both generate and list_models, so a request built
    // elsewhere needs neither.
    request.headers.emplace_back("x-goog-api-key", connection.api_key);
    request.timeout = connection.timeout;
    // Every path of this handler throws, so a transport failure leaves send as a GeminiError. A
    // local time-out shares its kind with the service's own DEADLINE_EXCEEDED; network_failure()
    // tells the two apart.
    const HttpResponse response = send_cancellable(std::move(request), cancel, [&connection](const HttpError& e) {
        const std::string what = without_secret(e.what(), connection.api_key);
        if (e.kind() == HttpError::Kind::Timeout) {
            throw GeminiError(Kind::DeadlineExceeded, "The request to Gemini timed out (" + what + ")")
                .with_network_failure();
        }
        if (e.kind() == HttpError::Kind::Connection) {
            throw GeminiError(Kind::Other, "Could not reach Gemini (" + what + ")").with_network_failure();
        }
        throw GeminiError(Kind::Other, what);
    });
    // Anything outside 200 to 299 counts as an error reply, redirects included.
    if (response.status < 200 || response.status > 299) throw_error_reply(response, connection.api_key);
    json body = json::parse(response.body, nullptr, false);
    // The readers call value() on the result, which throws a JSON type error on an array or a
    // plain value. Rejecting those here keeps the failure a GeminiError.
    if (body.is_discarded() || !body.is_object()) {
        throw GeminiError(Kind::Other, "The Gemini reply is not a JSON object");
    }
    return body;
}

// A stop for any of these reasons still carries a usable answer.
bool finished_normally(const std::string& reason) {
    // A reply without a finish reason passes too. MAX_TOKENS counts as normal, so text cut off at
    // the token limit is returned as an answer.
    return reason.empty() || reason == "STOP" || reason == "MAX_TOKENS" || reason == "FINISH_REASON_UNSPECIFIED";
}

/** The parts of the reply's first candidate, after the checks every answer passes: a
 *  blocked prompt, no candidate and a stopped generation are errors. */
json answer_parts(const json& reply) {
    // The block is tested before the candidates because a blocked prompt normally comes back
    // without any, and would otherwise be reported as a reply with no candidates.
    const std::string block_reason = string_member(reply.value("promptFeedback", json::object()), "blockReason");
    if (!block_reason.empty() && block_reason != "BLOCK_REASON_UNSPECIFIED") {
        throw GeminiError(Kind::PromptBlocked, "The prompt was blocked (block reason: " + block_reason + ")")
            .with_finish_reason(block_reason);
    }
    const json candidates = reply.value("candidates", json::array());
    // The order of these tests matters: indexing a const array at 0 is valid only once it is known
    // to be an array and not empty.
    if (!candidates.is_array() || candidates.empty() || !candidates[0].is_object()) {
        throw GeminiError(Kind::Other, "The Gemini reply has no candidates");
    }
    const json& candidate = candidates[0];
    const std::string finish_reason = string_member(candidate, "finishReason");
    if (!finished_normally(finish_reason)) {
        std::string text = "Generation stopped (finish reason: " + finish_reason + ")";
        if (auto note = string_member(candidate, "finishMessage"); !note.empty()) text += ": " + note;
        throw GeminiError(Kind::GenerationStopped, text).with_finish_reason(finish_reason);
    }
    // Missing content is no error here. It becomes an empty list, and the caller decides what that
    // means: text_of reports no text, image_of reports NoImage.
    const json content = candidate.value("content", json::object());
    const json parts = content.is_object() ? content.value("parts", json::array()) : json::array();
    return parts.is_array() ? parts : json::array();
}

/** The answer's text parts joined (the model's reasoning left out); nothing when it has none. */
std::optional<std::string> joined_text(const json& parts) {
    // The optional separates "no text part" from "empty text". Parts "Hel" and "lo" give "Hello";
    // a single part "" gives an empty string, which text_of returns instead of throwing.
    std::optional<std::string> text;
    for (const auto& part : parts) {
        if (!part.is_object() || !part.contains("text") || !part["text"].is_string()) continue;
        if (part.contains("thought") && part["thought"] == true) continue;  // the model's reasoning, not its answer
        text = text.value_or("") + part["text"].get<std::string>();
    }
    return text;
}

std::string text_of(const json& reply) {
    const auto text = joined_text(answer_parts(reply));
    if (!text) throw GeminiError(Kind::Other, "The Gemini reply has no text");
    return *text;
}

/** The first image part of the answer. The service writes the reply in camelCase;
 *  the snake_case spelling it also accepts is read too. */
GeminiImage image_of(const json& reply) {
    const json parts = answer_parts(reply);
    for (const auto& part : parts) {
        if (!part.is_object()) continue;
        // When neither spelling is present, the second find gives end(), which the next test
        // skips.
        const auto data = part.contains("inlineData") ? part.find("inlineData") : part.find("inline_data");
        if (data == part.end() || !data->is_object()) continue;
        GeminiImage image;
        image.mime_type = data->contains("mimeType") ? string_member(*data, "mimeType") : string_member(*data, "mime_type");
        // This also skips inline data without a type, since an empty string does not start with
        // "image/".
        if (!image.mime_type.starts_with("image/")) continue;
        // By default Qt skips invalid base64 characters and would hand back damaged bytes; the
        // abort option makes that a failure. Missing or empty data decodes without error, so
        // emptiness is tested as well. Either case ends the search: no later part is tried.
        const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(string_member(*data, "data")),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || decoded.decoded.isEmpty()) {
            throw GeminiError(Kind::Other, "The image in the Gemini reply is not valid base64");
        }
        image.bytes = decoded.decoded.toStdString();
        image.thought_signature = part.contains("thoughtSignature") ? string_member(part, "thoughtSignature")
                                                                    : string_member(part, "thought_signature");
        // The text is gathered from all the parts, so words after the image are included.
        image.text = joined_text(parts).value_or("");
        return image;
    }
    std::string text = "The Gemini reply has no image";
    // When the model answers in words instead of an image, those words often give the reason, so
    // they go into the error.
    if (auto said = joined_text(parts); said && !said->empty()) {
        text += " (the model wrote: " + readable_service_text(*said, "Gemini reply") + ")";
    }
    throw GeminiError(Kind::NoImage, text);
}

}  // namespace

GeminiModel::GeminiModel(GeminiConnection connection, std::string name)
    : connection_(std::move(connection)), name_(std::move(name)) {}

json GeminiModel::generate(const json& body, const CancelFlagPtr& cancel) const {
    HttpRequest request;
    request.method = "POST";
    // The path already supplies "models/", so name_ must come without it. A listed name such as
    // "models/gemini-2.5-flash" needs its prefix cut before it is used here.
    request.url = connection_.base_url + "/v1beta/models/" + percent_encode(name_) + ":generateContent";
    request.headers.emplace_back("Content-Type", "application/json");
    // By default dump() throws on text that is not valid UTF-8. With `replace`, each bad sequence
    // is sent as the Unicode replacement character instead.
    request.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
    return send(connection_, std::move(request), cancel);
}

std::string GeminiModel::generate_content(const std::string& text, const CancelFlagPtr& cancel) const {
    // json::array is spelled out because nlohmann::json turns a brace list of name/value pairs
    // into an object, while `contents` and `parts` must be lists.
    return text_of(generate(json{{"contents", json::array({json{{"parts", json::array({json{{"text", text}}})}}})}}, cancel));
}

std::string GeminiModel::generate_json(const std::string& text, const std::string& image_bytes,
                                       const std::string& mime_type, const std::string& response_schema,
                                       const CancelFlagPtr& cancel) const {
    // fromRawData only points at image_bytes and copies nothing; toBase64 builds its own buffer
    // within the same expression, so `encoded` does not depend on the input.
    const QByteArray encoded =
        QByteArray::fromRawData(image_bytes.data(), static_cast<qsizetype>(image_bytes.size())).toBase64();
    return json_reply(json::array({json{{"text", text}},
                                   json{{"inline_data", {{"mime_type", mime_type}, {"data", encoded.toStdString()}}}}}),
                      response_schema, cancel);
}

std::string GeminiModel::generate_json(const std::string& text, const std::string& response_schema,
                                       const CancelFlagPtr& cancel) const {
    return json_reply(json::array({json{{"text", text}}}), response_schema, cancel);
}

std::string GeminiModel::json_reply(const nlohmann::json& parts, const std::string& response_schema,
                                    const CancelFlagPtr& cancel) const {
    // The schema must be valid JSON. This parse may throw, and it then raises nlohmann's
    // parse_error, not GeminiError, before anything is sent.
    const json schema = json::parse(response_schema);
    const json body{{"contents", json::array({json{{"role", "user"}, {"parts", parts}}})},
                    {"generationConfig", {{"responseMimeType", "application/json"}, {"responseSchema", schema}}}};
    return text_of(generate(body, cancel));
}

GeminiImage GeminiModel::generate_image(const std::string& prompt, const GeminiImageConfig& config,
                                        const CancelFlagPtr& cancel) const {
    json image_config = json::object();
    // Empty fields are left out of the request rather than sent as "". With "16:9" and no size,
    // imageConfig holds aspectRatio alone; with both empty, imageConfig itself is omitted.
    if (!config.aspect_ratio.empty()) image_config["aspectRatio"] = config.aspect_ratio;
    if (!config.image_size.empty()) image_config["imageSize"] = config.image_size;
    json generation_config{{"responseModalities", json::array({"IMAGE"})}};
    if (!image_config.empty()) generation_config["imageConfig"] = image_config;
    const json body{{"contents", json::array({json{{"role", "user"}, {"parts", json::array({json{{"text", prompt}}})}}})},
                    {"generationConfig", generation_config}};
    return image_of(generate(body, cancel));
}

GeminiClient::GeminiClient(std::string api_key, std::string base_url, std::chrono::milliseconds timeout)
    : connection_{std::move(api_key), std::move(base_url), timeout} {
    // Checked once here, before any request: a control character such as a line break would
    // corrupt the header. Handles made by model() copy this connection and so carry the checked
    // key.
    if (has_control_character(connection_.api_key)) {
        throw GeminiError(Kind::InvalidArgument, "The API key contains a character that cannot be sent");
    }
}

std::vector<GeminiModelInfo> GeminiClient::list_models() const {
    std::vector<GeminiModelInfo> models;
    std::set<std::string> tokens_seen;
    std::string page_token;
    do {
        HttpRequest request;
        request.url = connection_.base_url + "/v1beta/models";
        request.query = {{"pageSize", "1000"}};
        if (!page_token.empty()) request.query.emplace_back("pageToken", page_token);
        const json page = send(connection_, std::move(request));
        // An empty page leaves "models" out altogether.
        const json entries = page.value("models", json::array());
        if (!entries.is_array()) throw GeminiError(Kind::Other, "The model listing is not a list");
        for (const auto& entry : entries) {
            GeminiModelInfo info;
            info.name = string_member(entry, "name");
            // Besides nameless entries, this skips entries that are not objects, for which
            // string_member gives "". The value() call below relies on that, since it would throw
            // on them.
            if (info.name.empty()) continue;
            const json methods = entry.value("supportedGenerationMethods", json::array());
            for (const auto& method : methods.is_array() ? methods : json::array()) {
                if (method.is_string()) info.supported_generation_methods.push_back(method.get<std::string>());
            }
            models.push_back(std::move(info));
        }
        page_token = string_member(page, "nextPageToken");
        // A service that hands out a token twice would otherwise keep us here forever.
    } while (!page_token.empty() && tokens_seen.insert(page_token).second);
    return models;
}

std::shared_ptr<GeminiModel> GeminiClient::model(const std::string& name) const {
    // The handle gets its own copy of the connection, so it stays usable after the client is gone.
    return std::make_shared<GeminiModel>(connection_, name);
}

}  // namespace zorblax
