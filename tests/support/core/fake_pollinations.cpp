/*
 * Serves images over loopback, whole, late, cut off halfway or one byte at a time. The handler of
 * the prompt route picks one of two stored replies under the lock, and answer() then sends that
 * copy with the lock released, so a slow reply does not block set_replies(). The routes and the
 * default reply are in place before start().
 */
#include "support/core/fake_pollinations.h"

#include <memory>
#include <thread>

namespace zorblax::test {
namespace {

void answer(FakeServer& server, const FakeReply& reply, httplib::Response& res) {
    if (reply.delay.count() > 0) server.hold(reply.delay);  // cut short when the fake stops
    res.status = reply.status;
    // The content providers run after answer() has returned, when the caller's reply is gone, so
    // they share ownership of a copy of the body.
    auto body = std::make_shared<std::string>(reply.body);
    if (reply.cut_short) {
        // A 101-byte body is announced as 101 bytes; the first call sends 50, and the next, at
        // offset 50, ends the transfer.
        res.set_content_provider(body->size(), reply.content_type,
                                 [body](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset > 0) return false;  // closes the connection mid-body
                                     sink.write(body->data(), body->size() / 2);
                                     return true;
                                 });
        return;
    }
    if (reply.trickle.count() > 0) {
        res.set_chunked_content_provider(reply.content_type, [body, every = reply.trickle](size_t offset,
                                                                                         httplib::DataSink& sink) {
            if (offset >= body->size()) {
                sink.done();
                return true;
            }
            std::this_thread::sleep_for(every);
            return sink.write(body->data() + offset, 1);
        });
        return;
    }
    res.set_chunked_content_provider(reply.content_type, [body](size_t offset, httplib::DataSink& sink) {
        if (offset < body->size()) {
            sink.write(body->data() + offset, body->size() - offset);
        } else {
            sink.done();
        }
        return true;
    });
}

}  // namespace

FakePollinations::FakePollinations() {
    set_reply(FakeReply{200, "image/jpeg", jpeg_bytes(8, 6)});
    server_.server().Get(R"(/prompt/.*)", [this](const httplib::Request&, httplib::Response& res) {
        // The count runs 0, 1, 2, so the replies go check, download, check; set_replies() puts it
        // back to 0.
        answer(server_, replies_.update([](Replies& r) { return (r.calls++ % 2 == 0) ? r.check : r.download; }), res);
    });
    server_.server().Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content(R"({"error":"Not Found","message":"The requested endpoint was not found","path":"/"})",
                        "application/json");
    });
    server_.start();
}

void FakePollinations::set_replies(FakeReply check, FakeReply download) {
    replies_.set(Replies{std::move(check), std::move(download), 0});
}

void FakePollinations::set_reply(FakeReply reply) { set_replies(reply, reply); }

}  // namespace zorblax::test
