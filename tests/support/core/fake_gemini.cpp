/*
 * Serves a model listing and generateContent over HTTP, with the status codes and JSON bodies a
 * Gemini client has to cope with. A generate request passes the key check, then the body check,
 * then the modality check; the first that fails writes the error response and ends the handling.
 * After that a queued reply wins, then a generated PNG for an image request, then the standing
 * reply. Tests change the answers through guarded fields that the handlers read on each request,
 * and look at the traffic through the server's recorded requests. The static builders make the
 * reply bodies for both the handlers and the tests.
 */
#include "support/core/fake_gemini.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

#include <nlohmann/json.hpp>

#include <cctype>
#include <map>
#include <set>

namespace zorblax::test {

using json = nlohmann::json;

// Defaults and routes are in place before start(), so the first request already finds a listing
// and a reply. The two models given by name alone get the default methods from Model; the
// embedding model lists only embedContent, which lets a test see whether a client filters by
// method.
FakeGemini::FakeGemini() {
    set_models({{"models/gemini-2.5-flash"}, {"models/gemini-2.5-pro"}, {"models/text-embedding-004", {"embedContent"}}});
    set_generate_text("A lighthouse made of glass above a calm sea at dawn");
    server_.server().Get("/v1beta/models", [this](const auto& req, auto& res) { on_list(req, res); });
    // The group captures the model name between "models/" and the colon; on_generate reads it as
    // matches[1].
    server_.server().Post(R"(/v1beta/models/([^/:]+):generateContent)",
                          [this](const auto& req, auto& res) { on_generate(req, res); });
    server_.start();
}

FakeGemini::~FakeGemini() {
    // Release comes before stop, so a handler waiting at the gate can finish. The gate stays open
    // afterwards, so a handler that reaches it late does not wait either.
    gate_.release();
    server_.stop();
}

// Walks the records from newest to oldest and skips listing requests, which are GETs. The newest
// POST must have a text as the first part of its first content: at() throws on any other shape.
// Without a POST the result is empty.
std::string FakeGemini::last_request_text() const {
    const auto all = server_.requests();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        if (it->method != "POST") continue;
        const json body = json::parse(it->body, nullptr, false);
        return body.at("contents").at(0).at("parts").at(0).at("text").get<std::string>();
    }
    return {};
}

std::string FakeGemini::last_generate_body() const {
    const auto all = server_.requests();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        if (it->method == "POST") return it->body;
    }
    return {};
}

std::size_t FakeGemini::generate_count() const {
    std::size_t count = 0;
    // generateContent is the only POST route registered here, so the method alone tells the two
    // kinds of request apart.
    for (const auto& request : server_.requests()) count += request.method == "POST" ? 1 : 0;
    return count;
}

std::string FakeGemini::text_reply(const std::string& text) {
    // json::array is spelled out because nlohmann turns a bare brace list of string-keyed pairs
    // into an object. The token counts are fixed and do not follow the text's length.
    return json{{"candidates", json::array({json{{"content", {{"parts", json::array({json{{"text", text}}})},
                                                              {"role", "model"}}},
                                                 {"finishReason", "STOP"},
                                                 {"index", 0}}})},
                {"usageMetadata", {{"promptTokenCount", 9}, {"candidatesTokenCount", 50}, {"totalTokenCount", 59}}},
                {"modelVersion", "gemini-2.5-flash"}}
        .dump();
}

std::string FakeGemini::stopped_reply(const std::string& finish_reason) {
    // The candidate has no "content" key at all, so a client must read finishReason before it
    // reaches for parts.
    return json{{"candidates", json::array({json{{"finishReason", finish_reason}, {"index", 0}}})},
                {"usageMetadata", {{"promptTokenCount", 12}, {"totalTokenCount", 12}}},
                {"modelVersion", kImageModel}}
        .dump();
}

CannedReply FakeGemini::free_tier_reply(const std::string& model) {
    const std::string metric = "generativelanguage.googleapis.com/generate_content_free_tier_requests";
    // error_body returns text, so it is parsed again to attach the details. The message holds
    // "limit: 0" and the model name, while the details hold the quota id and the retry delay in a
    // form a client can read without searching the message.
    json body = json::parse(error_body(
        429, "RESOURCE_EXHAUSTED",
        "You exceeded your current quota, please check your plan and billing details. For more information on this "
        "error, head to: https://ai.google.dev/gemini-api/docs/rate-limits. To monitor your current usage, head to: "
        "https://ai.dev/usage?tab=rate-limit. \n* Quota exceeded for metric: " + metric + ", limit: 0, model: " +
            model + "\nPlease retry in 21.4s."));
    body["error"]["details"] = json::array(
        {{{"@type", "type.googleapis.com/google.rpc.QuotaFailure"},
          {"violations", json::array({{{"quotaMetric", metric},
                                       {"quotaId", "GenerateRequestsPerDayPerProjectPerModel-FreeTier"},
                                       {"quotaDimensions", {{"location", "global"}, {"model", model}}}}})}},
         {{"@type", "type.googleapis.com/google.rpc.Help"},
          {"links", json::array({{{"description", "Learn more about Gemini API quotas"},
                                  {"url", "https://ai.google.dev/gemini-api/docs/rate-limits"}}})}},
         {{"@type", "type.googleapis.com/google.rpc.RetryInfo"}, {"retryDelay", "21s"}}});
    return {429, body.dump(), "application/json; charset=UTF-8"};
}

// A width of 0 is the sign for an unsupported ratio, and on_image relies on it, so no entry may
// have a zero width. The sizes are for 1K; larger ones are multiples.
std::pair<int, int> FakeGemini::image_pixels(const std::string& aspect_ratio) {
    static const std::map<std::string, std::pair<int, int>> kPixels{
        {"1:1", {1024, 1024}}, {"3:2", {1248, 832}}, {"2:3", {832, 1248}}, {"4:3", {1184, 864}},
        {"3:4", {864, 1184}},  {"16:9", {1344, 768}}, {"9:16", {768, 1344}}, {"21:9", {1536, 672}}};
    const auto it = kPixels.find(aspect_ratio);
    return it == kPixels.end() ? std::pair(0, 0) : it->second;
}

std::string FakeGemini::error_body(int code, const std::string& status, const std::string& message) {
    return json{{"error", {{"code", code}, {"message", message}, {"status", status}}}}.dump();
}

// When it returns false the response is already complete, so callers must return without writing
// to it. No key gives 403; a wrong or expired one gives 400.
bool FakeGemini::key_accepted(const httplib::Request& req, httplib::Response& res) const {
    std::string key = req.get_header_value("x-goog-api-key");
    // The query parameter counts only when the header is missing or empty; a wrong key in the
    // header is refused even if the parameter holds the right one.
    if (key.empty()) key = req.get_param_value("key");
    if (key == kKey) return true;
    if (key.empty()) {
        res.status = 403;
        res.set_content(error_body(403,
                                   "PERMISSION_DENIED",
                                   "Method doesn't allow unregistered callers (callers without established "
                                   "identity). Please use API Key or other form of API consumer identity to call "
                                   "this API."),
                        "application/json; charset=UTF-8");
    } else {
        // The service sends a rejected and an expired key back alike, told apart only by
        // the message; the ErrorInfo detail names the reason.
        const std::string message = key == kExpiredKey ? "API key expired. Please renew the API key."
                                                       : "API key not valid. Please pass a valid API key.";
        json body = json::parse(error_body(400, "INVALID_ARGUMENT", message));
        body["error"]["details"] = json::array(
            {{{"@type", "type.googleapis.com/google.rpc.ErrorInfo"},
              {"reason", "API_KEY_INVALID"},
              {"domain", "googleapis.com"},
              {"metadata", {{"service", "generativelanguage.googleapis.com"}}}},
             {{"@type", "type.googleapis.com/google.rpc.LocalizedMessage"}, {"locale", "en-US"}, {"message", message}}});
        res.status = 400;
        res.set_content(body.dump(), "application/json; charset=UTF-8");
    }
    return false;
}

void FakeGemini::on_list(const httplib::Request& req, httplib::Response& res) {
    if (!key_accepted(req, res)) return;
    // A fixed reply replaces paging altogether and may also hang at the gate.
    if (const auto fixed = listing_reply_.get()) {
        answer(*fixed, res, gate_);
        return;
    }
    const std::vector<Model> models = models_.get();
    const std::size_t page_size = page_size_.get();
    // The page token is simply the index of the next model as decimal text. With three models and
    // a page size of 2, the first page holds indexes 0 and 1 and the token "2"; the second starts
    // at 2, holds one model and has no token, since 2 + 2 is not below 3.
    const std::size_t first = req.has_param("pageToken") ? std::stoul(req.get_param_value("pageToken")) : 0;
    const std::size_t count = page_size == 0 ? models.size() : page_size;
    json page = json::object();
    json entries = json::array();
    for (std::size_t i = first; i < models.size() && i < first + count; ++i) {
        entries.push_back({{"name", models[i].name},
                           {"displayName", models[i].name.substr(7)},
                           {"supportedGenerationMethods", models[i].methods}});
    }
    // The service leaves an empty list out altogether.
    if (!entries.empty()) page["models"] = entries;
    if (first + count < models.size()) page["nextPageToken"] = std::to_string(first + count);
    res.set_content(page.dump(), "application/json; charset=UTF-8");
}

namespace {

bool base64_valid(const std::string& data) {
    if (data.empty() || data.size() % 4 != 0) return false;
    const auto end = data.find_last_not_of('=');
    // Counts the padding behind the last other character: "QUI=" has size 4 and end 2, so one. For
    // a string of only "=" end is npos and the unsigned arithmetic wraps round to the full size,
    // so "====" counts 4 and is refused.
    if (data.size() - end - 1 > 2) return false;
    // Stops at end, so an "=" in the middle is refused, as are line breaks and the URL-safe
    // characters "-" and "_".
    for (std::size_t i = 0; i <= end; ++i) {
        const char c = data[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/') return false;
    }
    return true;
}

/** The schema's types, as the service's Type enum spells them (either case). */
bool schema_valid(const json& schema) {
    static const std::set<std::string> kTypes{"STRING", "NUMBER", "INTEGER", "BOOLEAN", "ARRAY", "OBJECT"};
    if (!schema.is_object() || !schema.contains("type") || !schema["type"].is_string()) return false;
    std::string type = schema["type"];
    // Upper-cases a copy so that "string" and "STRING" both match. The cast to unsigned char is
    // needed because toupper is undefined for negative values.
    for (char& c : type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!kTypes.contains(type)) return false;
    if (schema.contains("properties")) {
        for (const auto& [name, property] : schema["properties"].items()) {
            // Recursion puts nested objects through the same checks; one bad property refuses the
            // whole schema.
            if (!schema_valid(property)) return false;
        }
    }
    if (schema.contains("required")) {
        for (const auto& name : schema["required"]) {
            // A required name must also be declared under "properties", so a misspelt entry in
            // either place is refused.
            if (!name.is_string() || !schema.contains("properties") || !schema["properties"].contains(name)) return false;
        }
    }
    return true;
}

}  // namespace

bool FakeGemini::request_valid(const httplib::Request& req, httplib::Response& res) {
    // Returns false so that a check can write the error and leave in a single return statement.
    auto refuse = [&res](const std::string& message) {
        res.status = 400;
        res.set_content(error_body(400, "INVALID_ARGUMENT", message), "application/json; charset=UTF-8");
        return false;
    };
    // Parsing without exceptions turns malformed JSON into a discarded value. That is not an
    // object, so it gets the same refusal as a body without contents.
    const json body = json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body.contains("contents") || !body["contents"].is_array() || body["contents"].empty()) {
        return refuse("* GenerateContentRequest.contents: contents is not specified");
    }
    for (const auto& content : body["contents"]) {
        const json parts = content.value("parts", json::array());
        if (!parts.is_array() || parts.empty()) return refuse("* GenerateContentRequest.contents.parts: contents.parts must not be empty.");
        for (const auto& part : parts) {
            // Both spellings of the field are accepted, and the MIME type below likewise. A part
            // with neither must be a text part.
            const json* inline_data = part.contains("inline_data") ? &part["inline_data"]
                                      : part.contains("inlineData") ? &part["inlineData"] : nullptr;
            if (!inline_data) {
                if (!part.contains("text") || !part["text"].is_string()) return refuse("Invalid JSON payload received.");
                continue;
            }
            const std::string mime = inline_data->contains("mime_type") ? inline_data->value("mime_type", "")
                                                                        : inline_data->value("mimeType", "");
            static const std::set<std::string> kImages{"image/png", "image/jpeg", "image/webp", "image/heic", "image/heif"};
            if (!kImages.contains(mime)) return refuse("Unsupported MIME type: " + mime);
            if (!base64_valid(inline_data->value("data", ""))) {
                return refuse("Invalid value at 'contents[0].parts[1].inline_data.data' (TYPE_BYTES), Base64 decoding failed");
            }
        }
    }
    const json config = body.value("generationConfig", json::object());
    if (config.contains("responseSchema")) {
        // The schema is looked at only once the MIME type fits, so a request wrong in both ways
        // gets the MIME message.
        if (config.value("responseMimeType", "") != "application/json") {
            return refuse("* GenerateContentRequest.generation_config.response_schema: response_mime_type must be "
                          "application/json when response_schema is set.");
        }
        if (!schema_valid(config["responseSchema"])) {
            return refuse("* GenerateContentRequest.generation_config.response_schema: invalid schema");
        }
    }
    return true;
}

// Checks model, ratio and size before the quota, so a malformed request gets 400 even when the key
// has no image quota.
void FakeGemini::on_image(const std::string& model, const json& config, httplib::Response& res) {
    const auto refuse = [&res](const std::string& message) {
        res.status = 400;
        res.set_content(error_body(400, "INVALID_ARGUMENT", message), "application/json; charset=UTF-8");
    };
    // Goes by the name alone: kImageModel passes through "nano-banana", while "gemini-2.5-flash"
    // has neither word and is refused.
    if (model.find("image") == std::string::npos && model.find("nano-banana") == std::string::npos) {
        return refuse("Model does not support the requested response modalities: image");
    }
    const json image_config = config.value("imageConfig", json::object());
    // Without an imageConfig the result is 1:1 at 1K, which is 1024 x 1024.
    const std::string ratio = image_config.value("aspectRatio", "1:1");
    const std::string size = image_config.value("imageSize", "1K");
    auto [width, height] = image_pixels(ratio);
    if (width == 0) return refuse("* GenerateContentRequest.generation_config.image_config.aspect_ratio: unsupported");
    static const std::map<std::string, int> kScale{{"1K", 1}, {"2K", 2}, {"4K", 4}};
    if (!kScale.contains(size)) {
        return refuse("* GenerateContentRequest.generation_config.image_config.image_size: must be 1K, 2K or 4K");
    }
    if (!image_quota_.get()) {
        CannedReply reply = free_tier_reply(model);
        res.status = reply.status;
        res.set_content(reply.body, reply.content_type);
        return;
    }
    // One colour: an image of the real size that is quick to make, send and read.
    QImage image(width * kScale.at(size), height * kScale.at(size), QImage::Format_RGB32);
    image.fill(QColor(40, 90, 160));
    QByteArray png;
    // The buffer writes straight into png, which is declared first and so outlives it.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // The signature sits beside inlineData in the same part, not inside it.
    const json part{{"inlineData", {{"mimeType", "image/png"}, {"data", png.toBase64().toStdString()}}},
                    {"thoughtSignature", kThoughtSignature}};
    const json reply{{"candidates", json::array({json{{"content", {{"parts", json::array({part})}, {"role", "model"}}},
                                                      {"finishReason", "STOP"},
                                                      {"index", 0}}})},
                     {"usageMetadata", {{"promptTokenCount", 12}, {"candidatesTokenCount", 1290}, {"totalTokenCount", 1302}}},
                     {"modelVersion", model}};
    res.set_content(reply.dump(), "application/json; charset=UTF-8");
}

void FakeGemini::on_generate(const httplib::Request& req, httplib::Response& res) {
    if (!key_accepted(req, res)) return;
    if (!request_valid(req, res)) return;
    // The body passed request_valid, so it is known to be an object and value() can be used on it.
    const json config = json::parse(req.body, nullptr, false).value("generationConfig", json::object());
    const json modalities = config.value("responseModalities", json::array());
    bool wants_image = false;
    // A value that is not an array counts as an empty list, so the request is treated as one for
    // text.
    for (const auto& modality : modalities.is_array() ? modalities : json::array()) {
        if (modality == "IMAGE") wants_image = true;
        // Refused before the queue is touched, so a request with an unknown modality does not use
        // up a queued reply.
        if (modality != "IMAGE" && modality != "TEXT") {
            res.status = 400;
            res.set_content(error_body(400, "INVALID_ARGUMENT", "Invalid value at 'generation_config.response_modalities'"),
                            "application/json; charset=UTF-8");
            return;
        }
    }
    // Takes the front reply and removes it in one update, so it is served once; an empty queue
    // gives no value.
    const std::optional<CannedReply> next = next_replies_.update([](std::deque<CannedReply>& queue) {
        std::optional<CannedReply> front;
        if (!queue.empty()) {
            front = std::move(queue.front());
            queue.pop_front();
        }
        return front;
    });
    // An image request never gets the reply from set_generate_reply. To give it a canned answer,
    // such as a stopped_reply, a test has to queue one.
    if (!next && wants_image) return on_image(req.matches[1].str(), config, res);
    answer(next ? *next : generate_reply_.get(), res, gate_);
}

}  // namespace zorblax::test
