#pragma once

#include "support/core/canned_reply.h"
#include "support/core/fake_server.h"
#include "support/core/guarded.h"

#include <nlohmann/json_fwd.hpp>

#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zorblax::test {

/** The Gemini REST API on loopback. It lists its models page by page and checks the
 *  key as the service does (a wrong or expired key: 400 INVALID_ARGUMENT with an
 *  API_KEY_INVALID ErrorInfo; none: 403 PERMISSION_DENIED); generateContent checks
 *  the request's parts and structured output settings as the service does, then
 *  answers with a canned reply. A request for an image (responseModalities IMAGE) is
 *  answered as the image models do: 400 from a model that makes none or for an
 *  imageConfig they do not take, 429 with "limit: 0" for a key without image quota,
 *  else a PNG of the asked shape and size in an inlineData part with a
 *  thoughtSignature. */
class FakeGemini {
public:
    static constexpr const char* kKey = "AIzaTestGeminiKey-0123456789";
    /** A key the service has seen but that has expired. */
    static constexpr const char* kExpiredKey = "AIzaExpiredGeminiKey-0123456789";
    static constexpr const char* kImageModel = "gemini-nano-banana-2.1";
    /** The thoughtSignature of every image part it sends. */
    static constexpr const char* kThoughtSignature = "CiQBcsjafFakeSignatureOfTheImagePart0123456789==";

    struct Model {
        std::string name;  ///< as listed, "models/..."
        std::vector<std::string> methods{"generateContent", "countTokens"};
    };

    FakeGemini();
    ~FakeGemini();

    std::string base_url() const { return server_.base_url(); }
    FakeServer& server() { return server_; }
    std::vector<RecordedRequest> requests() const { return server_.requests(); }

    void set_models(std::vector<Model> models) { models_.set(std::move(models)); }
    /** Models per listing page; 0 puts them all on one page. */
    void set_page_size(std::size_t size) { page_size_.set(size); }
    /** Replaces the whole listing with a fixed reply (after the key check). */
    void set_listing_reply(std::optional<CannedReply> reply) { listing_reply_.set(std::move(reply)); }
    void set_generate_reply(CannedReply reply) { generate_reply_.set(std::move(reply)); }
    void set_generate_text(const std::string& text) { set_generate_reply({200, text_reply(text)}); }
    /** Whether the key may make images; false answers as for a free key (429, limit: 0). */
    void set_image_quota(bool quota) { image_quota_.set(quota); }
    /** The next generateContent requests get these, one each, before the reply set above
     *  (or the image an image request gets). */
    void set_next_generate_replies(std::deque<CannedReply> replies) { next_replies_.set(std::move(replies)); }

    /** The text of the last generateContent request. */
    std::string last_request_text() const;
    /** The body of the last generateContent request as JSON text; empty when none came. */
    std::string last_generate_body() const;
    /** How many generateContent requests came. */
    std::size_t generate_count() const;

    static std::string text_reply(const std::string& text);
    /** A candidate that stopped for the reason (IMAGE_SAFETY, NO_IMAGE, ...) without content. */
    static std::string stopped_reply(const std::string& finish_reason);
    /** The 429 a free key gets from an image model. */
    static CannedReply free_tier_reply(const std::string& model = kImageModel);
    /** The pixels an image model makes at 1K for an aspect ratio; 0 x 0 for one it does not take. */
    static std::pair<int, int> image_pixels(const std::string& aspect_ratio);
    static std::string error_body(int code, const std::string& status, const std::string& message);
    static CannedReply error_reply(int code, const std::string& status, const std::string& message) {
        return {code, error_body(code, status, message)};
    }

private:
    void on_list(const httplib::Request& req, httplib::Response& res);
    void on_generate(const httplib::Request& req, httplib::Response& res);
    /** Checks the request as the service does: parts with text or inline_data (a
     *  supported image type, base64 data), a responseSchema only with JSON output and
     *  with known types. Answers 400 INVALID_ARGUMENT and returns false otherwise. */
    static bool request_valid(const httplib::Request& req, httplib::Response& res);
    bool key_accepted(const httplib::Request& req, httplib::Response& res) const;
    /** The answer to a request for an image, unless a canned reply comes first. */
    void on_image(const std::string& model, const nlohmann::json& config, httplib::Response& res);

    HangGate gate_;  // outlives the server, whose handlers may wait at it
    Guarded<std::vector<Model>> models_;
    Guarded<std::size_t> page_size_;
    Guarded<std::optional<CannedReply>> listing_reply_;
    Guarded<CannedReply> generate_reply_;
    Guarded<std::deque<CannedReply>> next_replies_;
    Guarded<bool> image_quota_{true};
    FakeServer server_;
};

}  // namespace zorblax::test
