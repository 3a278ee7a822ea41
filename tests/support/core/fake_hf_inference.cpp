/*
 * Plays an inference endpoint whose reply can be normal, oversized, broken off or withheld. The
 * POST handler takes the reply set at that moment, stores the request body and then picks one way
 * of sending. A step after routing removes the content type from replies that must go out without
 * one, which a marker header tells it. The server starts once both handlers are in place.
 */
#include "support/core/fake_hf_inference.h"

#include <algorithm>
#include <memory>

namespace zorblax::test {
namespace {

// Marks a response inside the server. The post-routing handler sees only the request and response,
// not the HfReply, and it erases the marker before the response goes out.
constexpr const char* kNoType = "X-Fake-No-Content-Type";

}  // namespace

FakeHfInference::FakeHfInference(std::string model) {
    server_.server().Post("/models/" + model, [this](const httplib::Request& req, httplib::Response& res) {
        const HfReply reply = reply_.get();
        // Stored before the hang check, so a request that is left to time out still shows up in
        // bodies().
        bodies_.update([&](auto& bodies) { bodies.push_back(req.body); });
        if (reply.hang) {
            gate_.wait();
            return;
        }
        res.status = reply.status;
        const std::string type = reply.content_type.value_or("");
        // The modes exclude one another in this order: hang, filler bytes, cut short, plain body.
        // A reply with both filler_bytes and cut_short set is streamed in full.
        if (reply.filler_bytes > 0) {
            const std::size_t total = reply.filler_bytes;
            // Called again with a growing offset until total is reached, after the handler has
            // returned, hence the capture by value. For 150000 bytes the writes are 65536, 65536
            // and 18928, so a huge reply needs just one 64 KiB chunk in memory.
            res.set_content_provider(total, type, [total](size_t offset, size_t, httplib::DataSink& sink) {
                static const std::string chunk(64 * 1024, 'x');
                sink.write(chunk.data(), std::min(chunk.size(), total - offset));
                return true;
            });
        } else if (reply.cut_short) {
            // Shared ownership keeps the bytes alive until sending ends, as the local reply is
            // gone by then.
            auto body = std::make_shared<std::string>(reply.body);
            // The full size is announced. With a body of 10 bytes the first call sends 5, and the
            // second arrives with offset 5 and returns false.
            res.set_content_provider(body->size(), type, [body](size_t offset, size_t, httplib::DataSink& sink) {
                if (offset > 0) return false;  // closes the connection mid-body
                sink.write(body->data(), body->size() / 2);
                return true;
            });
        } else {
            res.body = reply.body;
            res.set_header("Content-Type", type);
        }
        if (!reply.content_type) res.set_header(kNoType, "1");
    });
    // The server gives every body a default type; this runs after it did.
    server_.server().set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.has_header(kNoType)) {
            res.headers.erase("Content-Type");
            res.headers.erase(kNoType);
        }
    });
    server_.start();
}

FakeHfInference::~FakeHfInference() {
    gate_.release();
    server_.stop();
}

HfReply FakeHfInference::image(std::string bytes, std::string content_type) {
    HfReply reply;
    reply.content_type = std::move(content_type);
    reply.body = std::move(bytes);
    return reply;
}

HfReply FakeHfInference::json(int status, std::string body, std::string content_type) {
    HfReply reply;
    reply.status = status;
    reply.content_type = std::move(content_type);
    reply.body = std::move(body);
    return reply;
}

}  // namespace zorblax::test
