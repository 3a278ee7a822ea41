#pragma once

#include "support/core/canned_reply.h"
#include "support/core/fake_server.h"
#include "support/core/guarded.h"

#include <string>
#include <utility>
#include <vector>

namespace zorblax::test {

/** The OpenAI REST API on loopback, under "/v1". A wrong key gets the service's 401
 *  invalid_api_key reply on every route. The image route answers with a canned reply;
 *  by default an address on this same server ("/files/generated.png") that serves a
 *  small PNG, standing in for the image host. */
class FakeOpenAI {
public:
    static constexpr const char* kKey = "sk-test-OpenAIKey-0123456789abcdef";

    FakeOpenAI();
    ~FakeOpenAI();

    /** Includes "/v1", as OPENAI_BASE_URL does. */
    std::string base_url() const { return server_.base_url() + "/v1"; }
    std::string image_url() const { return server_.base_url() + "/files/generated.png"; }
    FakeServer& server() { return server_; }
    std::vector<RecordedRequest> requests() const { return server_.requests(); }
    /** The recorded requests to one path. */
    std::vector<RecordedRequest> requests_to(const std::string& path) const { return server_.requests_to(path); }

    void set_models_reply(CannedReply reply) { models_reply_.set(std::move(reply)); }
    void set_image_reply(CannedReply reply) {
        inline_images_.set(false);
        image_reply_.set(std::move(reply));
    }
    /** The image route answers as the gpt-image models do: as many `b64_json` entries
     *  as the request's `n` asks for, the k-th (from 0) a PNG of (8 + k) x 6 pixels,
     *  with no revised prompt. A canned reply set afterwards replaces this. */
    void answer_inline_images();

    /** A model listing with these ids and creation times. */
    static std::string models_body(const std::vector<std::pair<std::string, long long>>& models);
    static std::string error_body(const std::string& message, const std::string& type, const std::string& code);
    static CannedReply error_reply(int status, const std::string& message, const std::string& type,
                                   const std::string& code) {
        return {status, error_body(message, type, code)};
    }
    /** An image reply whose one entry carries the given member ("url" or "b64_json"). */
    static std::string image_body(const std::string& member, const std::string& value);

private:
    bool key_accepted(const httplib::Request& req, httplib::Response& res) const;

    HangGate gate_;  // outlives the server, whose handlers may wait at it
    Guarded<CannedReply> models_reply_;
    Guarded<CannedReply> image_reply_;
    Guarded<bool> inline_images_;
    FakeServer server_;
};

}  // namespace zorblax::test
