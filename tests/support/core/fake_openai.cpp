/*
 * Imitates model listing, image generation and the download of a generated image. The first two
 * routes require the bearer key; key_accepted writes the 401 itself when it doesn't match. Image
 * requests get a canned reply that by default links to the download route, or, after
 * answer_inline_images, images encoded into the JSON. The static body builders produce the JSON
 * for such replies, so tests can pass their results back in as canned ones.
 */
#include "support/core/fake_openai.h"

#include <QByteArray>

#include <nlohmann/json.hpp>

namespace zorblax::test {

using json = nlohmann::json;

FakeOpenAI::FakeOpenAI() {
    models_reply_.set({200, json{{"object", "list"},
                               {"data", json::array({json{{"id", "dall-e-3"}, {"object", "model"},
                                                          {"created", 1698785189}, {"owned_by", "system"}},
                                                     json{{"id", "gpt-image-1"}, {"object", "model"},
                                                          {"created", 1745517030}, {"owned_by", "system"}}})}}
                              .dump()});
    auto& s = server_.server();
    s.Get("/v1/models", [this](const httplib::Request& req, httplib::Response& res) {
        if (!key_accepted(req, res)) return;
        answer(models_reply_.get(), res, gate_);
    });
    s.Post("/v1/images/generations", [this](const httplib::Request& req, httplib::Response& res) {
        if (!key_accepted(req, res)) return;
        // Inline mode comes before the canned reply, so image_reply_ has no effect while it is on.
        if (inline_images_.get()) {
            const json asked = json::parse(req.body, nullptr, false);
            // A body that isn't a JSON object, or one without "n", counts as a request for one
            // image.
            const int n = asked.is_object() ? asked.value("n", 1) : 1;
            json data = json::array();
            for (int k = 0; k < n; ++k) {
                // The first argument grows with the index, 8, 9 and 10 for n = 3, so the images of
                // one answer are made with different arguments and their order can be checked.
                const std::string png = png_bytes(8 + k, 6);
                data.push_back({{"b64_json", QByteArray::fromStdString(png).toBase64().toStdString()}});
            }
            res.set_content(json{{"created", 1713833628}, {"data", data}}.dump(), "application/json");
            return;
        }
        answer(image_reply_.get(), res, gate_);
    });
    // Needs no key, so the client can fetch the image with a plain GET.
    s.Get("/files/generated.png",
          [](const httplib::Request&, httplib::Response& res) { res.set_content(png_bytes(8, 8), "image/png"); });
    server_.start();
    image_reply_.set({200, image_body("url", image_url())});  // the port is known only now
}

// Nothing here switches back: inline mode lasts for the life of the fake.
void FakeOpenAI::answer_inline_images() { inline_images_.set(true); }

// Opening the gate first ends the wait of hanging handlers before the server is stopped.
FakeOpenAI::~FakeOpenAI() {
    gate_.release();
    server_.stop();
}

// Each pair is a model id and its "created" number. Starting from json::array() makes an empty
// list come out as "data": [] and not as null.
std::string FakeOpenAI::models_body(const std::vector<std::pair<std::string, long long>>& models) {
    json data = json::array();
    for (const auto& [id, created] : models) {
        data.push_back({{"id", id}, {"object", "model"}, {"created", created}, {"owned_by", "system"}});
    }
    return json{{"object", "list"}, {"data", data}}.dump();
}

std::string FakeOpenAI::error_body(const std::string& message, const std::string& type, const std::string& code) {
    return json{{"error", {{"message", message}, {"type", type}, {"param", nullptr}, {"code", code}}}}.dump();
}

// The member name selects the form of the reply: "url" with a link as the value, or "b64_json"
// with encoded image data. The value is stored as given, so the caller has to encode it.
std::string FakeOpenAI::image_body(const std::string& member, const std::string& value) {
    return json{{"created", 1713833628},
                {"data", json::array({json{{member, value}, {"revised_prompt", "A revised prompt"}}})}}
        .dump();
}

// The header must match exactly, "Bearer " included; a missing one reads as empty and fails. The
// refusal is fixed text and doesn't repeat the key that was sent.
bool FakeOpenAI::key_accepted(const httplib::Request& req, httplib::Response& res) const {
    if (req.get_header_value("Authorization") == std::string("Bearer ") + kKey) return true;
    res.status = 401;
    res.set_content(error_body("Incorrect API key provided: sk-ab***wxyz. You can find your API key at "
                               "https://platform.openai.com/account/api-keys.",
                               "invalid_request_error", "invalid_api_key"),
                    "application/json");
    return false;
}

}  // namespace zorblax::test
