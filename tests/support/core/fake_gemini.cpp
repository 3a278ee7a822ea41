#include "support/core/fake_gemini.h"

#include <nlohmann/json.hpp>

namespace zorblax::test {

using json = nlohmann::json;

FakeGemini::FakeGemini() {
    set_models({{"models/gemini-2.5-flash"}, {"models/gemini-2.5-pro"}, {"models/text-embedding-004", {"embedContent"}}});
    set_generate_text("A lighthouse made of glass above a calm sea at dawn");
    server_.server().Get("/v1beta/models", [this](const auto& req, auto& res) { on_list(req, res); });
    server_.server().Post(R"(/v1beta/models/([^/:]+):generateContent)",
                          [this](const auto& req, auto& res) { on_generate(req, res); });
    server_.start();
}

FakeGemini::~FakeGemini() {
    gate_.release();
    server_.stop();
}

std::string FakeGemini::last_request_text() const {
    const auto all = server_.requests();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        if (it->method != "POST") continue;
        const json body = json::parse(it->body, nullptr, false);
        return body.at("contents").at(0).at("parts").at(0).at("text").get<std::string>();
    }
    return {};
}

std::string FakeGemini::text_reply(const std::string& text) {
    return json{{"candidates", json::array({json{{"content", {{"parts", json::array({json{{"text", text}}})},
                                                              {"role", "model"}}},
                                                 {"finishReason", "STOP"},
                                                 {"index", 0}}})},
                {"usageMetadata", {{"promptTokenCount", 9}, {"candidatesTokenCount", 50}, {"totalTokenCount", 59}}},
                {"modelVersion", "gemini-2.5-flash"}}
        .dump();
}

std::string FakeGemini::error_body(int code, const std::string& status, const std::string& message) {
    return json{{"error", {{"code", code}, {"message", message}, {"status", status}}}}.dump();
}

bool FakeGemini::key_accepted(const httplib::Request& req, httplib::Response& res) const {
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
    const std::vector<Model> models = models_.get();
    const std::size_t page_size = page_size_.get();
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

void FakeGemini::on_generate(const httplib::Request& req, httplib::Response& res) {
    if (!key_accepted(req, res)) return;
    answer(generate_reply_.get(), res, gate_);
}

}  // namespace zorblax::test
