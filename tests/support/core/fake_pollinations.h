#pragma once

#include "support/core/fake_server.h"
#include "support/core/guarded.h"

#include <chrono>
#include <string>

namespace zorblax::test {

/** How the fake answers one request. */
struct FakeReply {
    int status = 200;
    std::string content_type = "image/jpeg";
    std::string body;
    std::chrono::milliseconds delay{0};  ///< before the headers are sent
    bool cut_short = false;              ///< announce the full length, send half, close
    std::chrono::milliseconds trickle{0};  ///< when set, the body goes out one byte per interval
};

/** The keyless image endpoint: GET /prompt/{prompt}. Its first request in a pair
 *  (the app's headers-only check) gets `check`, the second (the download) gets
 *  `download`. Like the real service, the image body is sent chunked. */
class FakePollinations {
public:
    FakePollinations();

    void set_replies(FakeReply check, FakeReply download);
    /** Both requests get this reply. */
    void set_reply(FakeReply reply);

    std::string base_url() const { return server_.base_url(); }
    std::vector<RecordedRequest> requests() const { return server_.requests(); }
    FakeServer& server() { return server_; }

private:
    struct Replies {
        FakeReply check;
        FakeReply download;
        int calls = 0;
    };
    Guarded<Replies> replies_;
    FakeServer server_;
};

}  // namespace zorblax::test
