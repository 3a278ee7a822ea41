#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace zorblax::test {

/** What a fake answers on one route. */
struct CannedReply {
    CannedReply() = default;
    CannedReply(int status_code, std::string reply_body, std::string type = "application/json")
        : status(status_code), body(std::move(reply_body)), content_type(std::move(type)) {}
    /** A reply that never comes. */
    static CannedReply hanging() {
        CannedReply reply;
        reply.hang = true;
        return reply;
    }

    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    httplib::Headers headers;
    /** Never answer: the handler waits until the fake is destroyed, so the client's
     *  time-out fires. */
    bool hang = false;
};

/** Holds hanging handlers until release(); a fake releases it before its server stops,
 *  so tests don't wait for a hang to run out. */
class HangGate {
public:
    void wait() {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, std::chrono::seconds(20), [this] { return released_; });
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        cv_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool released_ = false;
};

/** Writes the canned reply into the response (after waiting at the gate if it hangs). */
inline void answer(const CannedReply& reply, httplib::Response& res, HangGate& gate) {
    if (reply.hang) gate.wait();
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    res.set_content(reply.body, reply.content_type);
}

}  // namespace zorblax::test
