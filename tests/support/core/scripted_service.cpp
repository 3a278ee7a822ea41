/*
 * Gives out prepared replies in order to the GET and POST requests that arrive. A request chooses
 * its reply and updates the counters under one mutex, then waits out the hold without it, so that
 * requests can overlap. In one-at-a-time mode a request that overlaps another is refused and
 * leaves the script position alone.
 */
#include "support/core/scripted_service.h"

#include <thread>

namespace zorblax::test {

ScriptedReply ScriptedReply::queue_full(int status, std::optional<std::string> retry_after) {
    ScriptedReply reply;
    reply.status = status;
    reply.content_type = "application/json";
    reply.body =
        R"({"error":"Too Many Requests","message":"Queue full for IP: 127.0.0.1: 1 requests already queued )"
        R"((max: 1). Get unlimited access at https://enter.pollinations.ai","debug":null,"timingInfo":[],)"
        R"("requestId":"fake","requestParameters":{},"queueInfo":{}})";
    reply.headers.emplace("X-Error-Type", "Too Many Requests");
    if (retry_after) reply.headers.emplace("Retry-After", *retry_after);
    return reply;
}

ScriptedService::ScriptedService() {
    script_.push_back(ScriptedReply{200, "image/jpeg", jpeg_bytes(8, 6), {}, std::chrono::milliseconds(0)});
    auto handler = [this](const httplib::Request&, httplib::Response& res) { answer(res); };
    server_.server().Get(".*", handler);
    server_.server().Post(".*", handler);
    server_.start();
}

void ScriptedService::set_script(std::vector<ScriptedReply> replies) {
    std::lock_guard lock(mutex_);
    script_ = std::move(replies);
    // A new script starts at its first reply; the count of refusals carries on.
    next_ = 0;
}

void ScriptedService::set_one_at_a_time(bool on) {
    std::lock_guard lock(mutex_);
    one_at_a_time_ = on;
}

int ScriptedService::refused_as_queue_full() const {
    std::lock_guard lock(mutex_);
    return refused_;
}

void ScriptedService::answer(httplib::Response& res) {
    ScriptedReply reply;
    // Remembers whether this request was counted, so that a refused one does not lower the count
    // at the end.
    bool in_flight = false;
    {
        std::lock_guard lock(mutex_);
        if (one_at_a_time_ && in_flight_ > 0) {
            ++refused_;
            reply = ScriptedReply::queue_full();
        } else {
            ++in_flight_;
            in_flight = true;
            // With three replies, positions 0, 1 and 2 give each in turn, and 3 or more is clamped
            // to index 2.
            reply = script_.at(std::min(next_, script_.size() - 1));
            ++next_;
        }
    }
    if (reply.hold.count() > 0) std::this_thread::sleep_for(reply.hold);
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    res.set_content(reply.body, reply.content_type);
    // The count drops before httplib sends the response, so a client that has its answer can send
    // the next request without being refused on account of this one.
    if (in_flight) {
        std::lock_guard lock(mutex_);
        --in_flight_;
    }
}

}  // namespace zorblax::test
