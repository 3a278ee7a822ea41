#pragma once

#include "support/core/canned_reply.h"
#include "support/core/fake_server.h"
#include "support/core/guarded.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace zorblax::test {

/** How the fake inference endpoint answers. */
struct HfReply {
    int status = 200;
    std::optional<std::string> content_type = "image/png";  ///< nullopt: no Content-Type header
    std::string body;
    /** Instead of the body, stream this many filler bytes (a reply too large to keep). */
    std::size_t filler_bytes = 0;
    /** Announce the whole body, send half of it and close the connection. */
    bool cut_short = false;
    /** Send nothing until the fake is destroyed, so the client's time-out fires. */
    bool hang = false;
};

/** The Hugging Face inference endpoint on loopback: POST "/models/{model id}" with a
 *  JSON body, answered with the reply set last. Other paths get 404. */
class FakeHfInference {
public:
    static constexpr const char* kDefaultModel = "stabilityai/stable-diffusion-xl-base-1.0";

    explicit FakeHfInference(std::string model = kDefaultModel);
    ~FakeHfInference();

    void set_reply(HfReply reply) { reply_.set(std::move(reply)); }

    /** The endpoint root, as HF_INFERENCE_ENDPOINT holds it. */
    std::string base_url() const { return server_.base_url(); }
    std::vector<RecordedRequest> requests() const { return server_.requests(); }
    /** The request bodies, in order (the recorded requests are taken before a body is read). */
    std::vector<std::string> bodies() const { return bodies_.get(); }

    static HfReply image(std::string bytes, std::string content_type = "image/png");
    static HfReply json(int status, std::string body, std::string content_type = "application/json");

private:
    HangGate gate_;  // outlives the server, whose handlers may wait at it
    Guarded<HfReply> reply_;
    Guarded<std::vector<std::string>> bodies_;
    FakeServer server_;  // last: stopped before the state its handlers use goes away
};

}  // namespace zorblax::test
