#include "clients/gemini_client.h"

#include "net/http.h"
#include "clients/json_fields.h"
#include "base/secret_text.h"
#include "clients/service_text.h"

#include <QByteArray>

#include <nlohmann/json.hpp>

#include <set>

namespace zorblax {
namespace {

using json = nlohmann::json;
using Kind = GeminiError::Kind;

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
    const json body = json::parse(response.body, nullptr, false);
    const json error = body.is_object() && body.contains("error") ? body["error"] : json();
    const std::string status = string_member(error, "status");
    const std::string message = string_member(error, "message");
    const std::string readable =
        message.empty() ? std::string() : readable_service_text(without_secret(message, key), "Gemini error reply");
    std::string text = std::to_string(response.status) + " ";
    text += status.empty() ? response.reason : status;
    if (!readable.empty()) text += ". " + readable;
    throw GeminiError(kind_of_status(status, response.status), without_secret(text, key), response.status, status,
                      error_info_reason(error), readable);
}

/** Sends one request with the key header and returns the decoded JSON of a 2xx reply. */
json send(const GeminiConnection& connection, HttpRequest request, const CancelFlagPtr& cancel = {}) {
    request.headers.emplace_back("x-goog-api-key", connection.api_key);
    request.timeout = connection.timeout;
    const HttpResponse response = send_cancellable(std::move(request), cancel, [&connection](const HttpError& e) {
        const std::string what = without_secret(e.what(), connection.api_key);
        if (e.kind() == HttpError::Kind::Timeout) {
            throw GeminiError(Kind::DeadlineExceeded, "The request to Gemini timed out (" + what + ")");
        }
        if (e.kind() == HttpError::Kind::Connection) {
            throw GeminiError(Kind::Other, "Could not reach Gemini (" + what + ")");
        }
        throw GeminiError(Kind::Other, what);
    });
    if (response.status < 200 || response.status > 299) throw_error_reply(response, connection.api_key);
    json body = json::parse(response.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        throw GeminiError(Kind::Other, "The Gemini reply is not a JSON object");
    }
    return body;
}

// A stop for any of these reasons still carries a usable answer.
bool finished_normally(const std::string& reason) {
    return reason.empty() || reason == "STOP" || reason == "MAX_TOKENS" || reason == "FINISH_REASON_UNSPECIFIED";
}

std::string text_of(const json& reply) {
    const std::string block_reason = string_member(reply.value("promptFeedback", json::object()), "blockReason");
    if (!block_reason.empty() && block_reason != "BLOCK_REASON_UNSPECIFIED") {
        throw GeminiError(Kind::PromptBlocked, "The prompt was blocked (block reason: " + block_reason + ")");
    }
    const json candidates = reply.value("candidates", json::array());
    if (!candidates.is_array() || candidates.empty() || !candidates[0].is_object()) {
        throw GeminiError(Kind::Other, "The Gemini reply has no candidates");
    }
    const json& candidate = candidates[0];
    const std::string finish_reason = string_member(candidate, "finishReason");
    if (!finished_normally(finish_reason)) {
        std::string text = "Generation stopped (finish reason: " + finish_reason + ")";
        if (auto note = string_member(candidate, "finishMessage"); !note.empty()) text += ": " + note;
        throw GeminiError(Kind::GenerationStopped, text);
    }
    const json content = candidate.value("content", json::object());
    const json parts = content.is_object() ? content.value("parts", json::array()) : json::array();
    std::string text;
    bool found = false;
    for (const auto& part : parts.is_array() ? parts : json::array()) {
        if (!part.is_object() || !part.contains("text") || !part["text"].is_string()) continue;
        if (part.contains("thought") && part["thought"] == true) continue;  // the model's reasoning, not its answer
        text += part["text"].get<std::string>();
        found = true;
    }
    if (!found) throw GeminiError(Kind::Other, "The Gemini reply has no text");
    return text;
}

}  // namespace

GeminiModel::GeminiModel(GeminiConnection connection, std::string name)
    : connection_(std::move(connection)), name_(std::move(name)) {}

std::string GeminiModel::generate_content(const std::string& text, const CancelFlagPtr& cancel) const {
    HttpRequest request;
    request.method = "POST";
    request.url = connection_.base_url + "/v1beta/models/" + percent_encode(name_) + ":generateContent";
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = json{{"contents", json::array({json{{"parts", json::array({json{{"text", text}}})}}})}}.dump(
        -1, ' ', false, json::error_handler_t::replace);
    return text_of(send(connection_, std::move(request), cancel));
}

std::string GeminiModel::generate_json(const std::string& text, const std::string& image_bytes,
                                       const std::string& mime_type, const std::string& response_schema,
                                       const CancelFlagPtr& cancel) const {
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
    const json schema = json::parse(response_schema);
    const json body{{"contents", json::array({json{{"role", "user"}, {"parts", parts}}})},
                    {"generationConfig", {{"responseMimeType", "application/json"}, {"responseSchema", schema}}}};
    HttpRequest request;
    request.method = "POST";
    request.url = connection_.base_url + "/v1beta/models/" + percent_encode(name_) + ":generateContent";
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
    return text_of(send(connection_, std::move(request), cancel));
}

GeminiClient::GeminiClient(std::string api_key, std::string base_url, std::chrono::milliseconds timeout)
    : connection_{std::move(api_key), std::move(base_url), timeout} {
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
    return std::make_shared<GeminiModel>(connection_, name);
}

}  // namespace zorblax
