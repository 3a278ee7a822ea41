/*
 * Answers model listings and content generation over loopback HTTP, with replies a test can change
 * while the server runs. Both handlers start with key_accepted; a generation request then passes
 * request_valid before it takes a queued reply or, with the queue empty, the standing one. A check
 * that fails has already filled in the response, so the handler just returns. Setters and handlers
 * share their state through the Guarded members, while the look-back methods read what the server
 * recorded.
 */
#include "support/core/fake_gemini.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <set>

namespace zorblax::test {

using json = nlohmann::json;

// Sets the default models and reply and registers both routes before start(), because requests can
// arrive as soon as the server runs.
FakeGemini::FakeGemini() {
    // The first two models keep the default methods; the third replaces them with embedContent
    // alone, so the default listing includes a model that can't generate.
    set_models({{"models/gemini-2.5-flash"}, {"models/gemini-2.5-pro"}, {"models/text-embedding-004", {"embedContent"}}});
    set_generate_text("A lighthouse made of glass above a calm sea at dawn");
    server_.server().Get("/v1beta/models", [this](const auto& req, auto& res) { on_list(req, res); });
    // The group takes the model name up to the colon. on_generate doesn't look at it, so a model
    // that isn't in the list gets an answer too.
    server_.server().Post(R"(/v1beta/models/([^/:]+):generateContent)",
                          [this](const auto& req, auto& res) { on_generate(req, res); });
    server_.start();
}

// The gate must open first: a handler waiting at it would otherwise stay there for up to 20
// seconds while the server is being stopped.
FakeGemini::~FakeGemini() {
    gate_.release();
    server_.stop();
}

// Walks the recorded requests from newest to oldest and skips listings, which are GETs. Returns an
// empty string when no POST was recorded.
std::string FakeGemini::last_request_text() const {
    const auto all = server_.requests();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        if (it->method != "POST") continue;
        // With exceptions off, a body that isn't JSON parses to a discarded value. The at() calls
        // below throw on that, and also when the first part of the first content has no text, as
        // with an image put first.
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

// Counts by method alone, so a POST that was refused for its key or its contents counts like one
// that was answered.
std::size_t FakeGemini::generate_count() const {
    std::size_t count = 0;
    for (const auto& request : server_.requests()) count += request.method == "POST" ? 1 : 0;
    return count;
}

// Builds a finished reply with one candidate holding one text part. json::array fixes the
// one-element lists as arrays instead of leaving that to the library's brace rules. The token
// counts are constants that add up (9 + 50 = 59) and don't depend on the text.
std::string FakeGemini::text_reply(const std::string& text) {
    return json{{"candidates", json::array({json{{"content", {{"parts", json::array({json{{"text", text}}})},
                                                              {"role", "model"}}},
                                                 {"finishReason", "STOP"},
                                                 {"index", 0}}})},
                {"usageMetadata", {{"promptTokenCount", 9}, {"candidatesTokenCount", 50}, {"totalTokenCount", 59}}},
                {"modelVersion", "gemini-2.5-flash"}}
        .dump();
}

// Puts the code into the JSON only. The HTTP status has to be set separately to the same number,
// as key_accepted and request_valid do.
std::string FakeGemini::error_body(int code, const std::string& status, const std::string& message) {
    return json{{"error", {{"code", code}, {"message", message}, {"status", status}}}}.dump();
}

// On false the response already holds the complete refusal, so the caller must return without
// writing to it.
bool FakeGemini::key_accepted(const httplib::Request& req, httplib::Response& res) const {
    // The header wins over the "key" query parameter, which is read only when the header is
    // missing or empty. A wrong header key is therefore refused even if the parameter holds the
    // right one.
    std::string key = req.get_header_value("x-goog-api-key");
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
        // Parses the finished error text back into JSON so that the details can be added beside
        // code, message and status.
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
    if (const auto fixed = listing_reply_.get()) {
        answer(*fixed, res, gate_);
        return;
    }
    // Works on a local copy, so the bounds and entries of this page agree even if set_models runs
    // meanwhile.
    const std::vector<Model> models = models_.get();
    const std::size_t page_size = page_size_.get();
    // The page token is the index of the first model to list, as decimal text. std::stoul throws
    // on text that doesn't start with a number; an index past the end gives a page with neither
    // models nor a next token.
    const std::size_t first = req.has_param("pageToken") ? std::stoul(req.get_param_value("pageToken")) : 0;
    const std::size_t count = page_size == 0 ? models.size() : page_size;
    json page = json::object();
    json entries = json::array();
    for (std::size_t i = first; i < models.size() && i < first + count; ++i) {
        // substr(7) drops the "models/" prefix, so "models/gemini-2.5-pro" is shown as
        // "gemini-2.5-pro". It throws on a name shorter than 7 characters, so names given to
        // set_models need the prefix.
        entries.push_back({{"name", models[i].name},
                           {"displayName", models[i].name.substr(7)},
                           {"supportedGenerationMethods", models[i].methods}});
    }
    // The service leaves an empty list out altogether.
    if (!entries.empty()) page["models"] = entries;
    // With 3 models and a page size of 2, the first page lists indexes 0 and 1 and gives token "2"
    // (0 + 2 < 3). The second lists index 2 and gives no token (2 + 2 is not below 3), which ends
    // the paging.
    if (first + count < models.size()) page["nextPageToken"] = std::to_string(first + count);
    res.set_content(page.dump(), "application/json; charset=UTF-8");
}

namespace {

// Accepts the standard alphabet with padding, in whole groups of four; empty data is refused.
bool base64_valid(const std::string& data) {
    if (data.empty() || data.size() % 4 != 0) return false;
    const auto end = data.find_last_not_of('=');
    // Counts the padding: "QUI=" has size 4 and end 2, so 4 - 2 - 1 = 1. For "====" end is npos,
    // the unsigned sum wraps round to 4, and the data is refused before the loop uses end. An '='
    // further in fails the character check.
    if (data.size() - end - 1 > 2) return false;
    for (std::size_t i = 0; i <= end; ++i) {
        const char c = data[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/') return false;
    }
    return true;
}

/** The schema's types, as the service's Type enum spells them (either case). */
bool schema_valid(const json& schema) {
    static const std::set<std::string> kTypes{"STRING", "NUMBER", "INTEGER", "BOOLEAN", "ARRAY", "OBJECT"};
    // The contains() test must come before the lookup, since operator[] on a const json has
    // undefined behaviour for a missing key.
    if (!schema.is_object() || !schema.contains("type") || !schema["type"].is_string()) return false;
    std::string type = schema["type"];
    for (char& c : type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!kTypes.contains(type)) return false;
    if (schema.contains("properties")) {
        // Nested properties are schemas themselves, so one bad type at any depth of properties
        // refuses the whole schema.
        for (const auto& [name, property] : schema["properties"].items()) {
            if (!schema_valid(property)) return false;
        }
    }
    if (schema.contains("required")) {
        for (const auto& name : schema["required"]) {
            // A required name must be declared: "required": ["title"] passes only if "properties"
            // has a "title" member.
            if (!name.is_string() || !schema.contains("properties") || !schema["properties"].contains(name)) return false;
        }
    }
    return true;
}

}  // namespace

bool FakeGemini::request_valid(const httplib::Request& req, httplib::Response& res) {
    // Fills in the 400 answer and returns false, so a failed check can refuse and leave in one
    // statement.
    auto refuse = [&res](const std::string& message) {
        res.status = 400;
        res.set_content(error_body(400, "INVALID_ARGUMENT", message), "application/json; charset=UTF-8");
        return false;
    };
    // A body that fails to parse becomes a discarded value, which is not an object and so gets the
    // same refusal as missing contents.
    const json body = json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body.contains("contents") || !body["contents"].is_array() || body["contents"].empty()) {
        return refuse("* GenerateContentRequest.contents: contents is not specified");
    }
    for (const auto& content : body["contents"]) {
        const json parts = content.value("parts", json::array());
        if (!parts.is_array() || parts.empty()) return refuse("* GenerateContentRequest.contents.parts: contents.parts must not be empty.");
        for (const auto& part : parts) {
            // Both spellings are accepted, the snake_case one first. The pointer refers into body
            // and avoids a copy; null means the part has to be text.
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
    // A missing generationConfig becomes an empty object, which skips the schema checks.
    const json config = body.value("generationConfig", json::object());
    if (config.contains("responseSchema")) {
        // A missing responseMimeType reads as an empty string and is refused as well: a schema
        // needs the JSON type stated outright.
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

void FakeGemini::on_generate(const httplib::Request& req, httplib::Response& res) {
    if (!key_accepted(req, res)) return;
    if (!request_valid(req, res)) return;
    // Takes the front reply off the queue, or nothing if it is empty. This comes after both
    // checks, so a refused request doesn't use up a queued reply.
    const std::optional<CannedReply> next = next_replies_.update([](std::deque<CannedReply>& queue) {
        std::optional<CannedReply> front;
        if (!queue.empty()) {
            front = std::move(queue.front());
            queue.pop_front();
        }
        return front;
    });
    answer(next ? *next : generate_reply_.get(), res, gate_);
}

}  // namespace zorblax::test
