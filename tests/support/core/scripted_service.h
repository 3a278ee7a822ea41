#pragma once

#include "support/core/fake_server.h"

#include <httplib.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zorblax::test {

/** One answer of a ScriptedService. */
struct ScriptedReply {
    int status = 200;
    std::string content_type = "image/jpeg";
    std::string body;
    httplib::Headers headers;
    std::chrono::milliseconds hold{0};  ///< how long the request stays in flight before the answer

    /** Anonymous Pollinations' answer to a second request in flight from one address. */
    static ScriptedReply queue_full(int status = 429, std::optional<std::string> retry_after = std::nullopt);
};

/**
 * A service that answers every GET and POST, on any path, from a script: the replies
 * in order, the last one again and again. In one-at-a-time mode it rations use as
 * anonymous Pollinations does: a request that arrives while another is in flight gets
 * ScriptedReply::queue_full() and takes no step of the script.
 */
class ScriptedService {
public:
    ScriptedService();

    void set_script(std::vector<ScriptedReply> replies);
    void set_one_at_a_time(bool on);
    /** Requests refused because another was in flight. */
    int refused_as_queue_full() const;

    std::string base_url() const { return server_.base_url(); }
    std::size_t request_count() const { return server_.request_count(); }

private:
    void answer(httplib::Response& res);

    mutable std::mutex mutex_;
    std::vector<ScriptedReply> script_;
    std::size_t next_ = 0;
    bool one_at_a_time_ = false;
    int in_flight_ = 0;
    int refused_ = 0;
    FakeServer server_;  // last: stopped before the state its handlers use goes away
};

}  // namespace zorblax::test
