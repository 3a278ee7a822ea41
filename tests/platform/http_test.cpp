/*
 * Checks http_send over real connections to an httplib server that the fixture starts anew for
 * each test. The routes registered in SetUp each provoke one behaviour, such as a redirect, a
 * stall or a body that keeps coming, and the tests then look at the response, the target the
 * server recorded or the kind of HttpError thrown. percent_encode and standard_reason_phrase are
 * also called directly, as plain functions.
 */
#include "platform/http.h"

#include "support/core/fake_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace zorblax;
using namespace std::chrono_literals;

namespace {

class HttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& s = fake.server();
        s.Get("/image", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("IMAGEBYTES", "image/jpeg");
        });
        s.Get("/no-reason", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("missing", "text/plain");
        });
        s.Get("/redirect", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/image"); });
        s.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
        s.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("file:///etc/passwd");
        });
        s.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            // Longer than the one-second time-out that SilentServerTimesOut sets, so the client
            // gives up before a single byte of the answer exists.
            std::this_thread::sleep_for(2500ms);
            res.set_content("late", "text/plain");
        });
        s.Get("/endless", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("image/png", [](size_t offset, httplib::DataSink& sink) {
                // Chunks are 65,536 bytes, so the offset first passes the limit after 763 of them,
                // at 50,003,968. The cap keeps the stream from running for ever should a client
                // fail to stop reading.
                if (offset > 50'000'000) return false;  // far more than any test reads
                std::string chunk(64 * 1024, 'x');
                return sink.write(chunk.data(), chunk.size());
            });
        });
        s.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            // Joins body and header with a bar, so that comparing one string proves both arrived.
            res.set_content(req.body + "|" + req.get_header_value("X-Test"), "text/plain");
        });
        // Comes last, so that the routes are in place before the first request.
        fake.start();
    }
    test::FakeServer fake;
};

}  // namespace

TEST_F(HttpTest, ReadsStatusReasonHeadersAndBody) {
    HttpRequest request;
    request.url = fake.base_url() + "/image";
    const auto response = http_send(request);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.reason, "OK");
    EXPECT_EQ(response.body, "IMAGEBYTES");
    // The odd capitals show that header lookup ignores case.
    EXPECT_EQ(response.header("content-TYPE").value_or(""), "image/jpeg");
    EXPECT_FALSE(response.header("X-Missing").has_value());
}

TEST_F(HttpTest, QueryPairsKeepTheirOrderAndAreEncoded) {
    HttpRequest request;
    request.url = fake.base_url() + "/image";
    request.query = {{"model", "flux"}, {"width", "1024"}, {"q", "a b&c"}, {"seed", "7"}};
    http_send(request);
    // A space becomes %20 rather than a plus, and the ampersand inside a value becomes %26, since
    // a bare one would start a new pair.
    EXPECT_EQ(fake.requests().back().target, "/image?model=flux&width=1024&q=a%20b%26c&seed=7");
}

TEST_F(HttpTest, HeadersOnlyStopsBeforeTheBody) {
    HttpRequest request;
    request.url = fake.base_url() + "/endless";
    request.headers_only = true;
    const auto response = http_send(request);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.header("Content-Type").value_or(""), "image/png");
    EXPECT_TRUE(response.body.empty());
}

TEST_F(HttpTest, FollowsRedirectsAndReportsTheFinalUrl) {
    HttpRequest request;
    request.url = fake.base_url() + "/redirect";
    request.headers_only = true;
    const auto response = http_send(request);
    EXPECT_EQ(response.status, 200);
    // The server sends the relative target "/image"; final_url has to be the absolute address it
    // resolves to.
    EXPECT_EQ(response.final_url, fake.base_url() + "/image");
}

TEST_F(HttpTest, RedirectLoopAndNonHttpTargetsFail) {
    for (const char* path : {"/loop", "/to-file"}) {
        HttpRequest request;
        request.url = fake.base_url() + path;
        try {
            http_send(request);
            // ADD_FAILURE does not leave the function as FAIL would, so the second path is still
            // tried.
            ADD_FAILURE() << path << " should fail";
        } catch (const HttpError& e) {
            EXPECT_EQ(e.kind(), HttpError::Kind::Other) << path;
        }
    }
}

TEST_F(HttpTest, StandardPhraseStandsInForAMissingReason) {
    EXPECT_EQ(standard_reason_phrase(404), "Not Found");
    EXPECT_EQ(standard_reason_phrase(429), "Too Many Requests");
    // A code without a standard phrase gives an empty string, not an error.
    EXPECT_EQ(standard_reason_phrase(799), "");
    HttpRequest request;
    request.url = fake.base_url() + "/no-reason";
    EXPECT_EQ(http_send(request).reason, "Not Found");
}

TEST_F(HttpTest, PostsBodyAndHeaders) {
    HttpRequest request;
    request.method = "POST";
    request.url = fake.base_url() + "/echo";
    request.headers = {{"X-Test", "yes"}, {"Content-Type", "application/json"}};
    request.body = R"({"a":1})";
    EXPECT_EQ(http_send(request).body, R"({"a":1}|yes)");
}

TEST_F(HttpTest, SilentServerTimesOut) {
    HttpRequest request;
    request.url = fake.base_url() + "/slow";
    request.timeout = 1s;
    try {
        http_send(request);
        FAIL() << "expected a time-out";
    } catch (const HttpError& e) {
        EXPECT_EQ(e.kind(), HttpError::Kind::Timeout);
    }
}

TEST_F(HttpTest, RefusedConnectionIsAConnectionError) {
    HttpRequest request;
    // Nothing listens on this port, so the failure comes while connecting and must not be reported
    // as a time-out.
    request.url = "http://127.0.0.1:" + std::to_string(test::closed_port()) + "/";
    try {
        http_send(request);
        FAIL() << "expected a connection failure";
    } catch (const HttpError& e) {
        EXPECT_EQ(e.kind(), HttpError::Kind::Connection);
    }
}

TEST_F(HttpTest, OversizedBodyFails) {
    HttpRequest request;
    request.url = fake.base_url() + "/endless";
    // Equal to 16 chunks of /endless, so the limit is passed early in the stream; the result must
    // be an exception, not a body cut short.
    request.max_body_bytes = 1024 * 1024;
    EXPECT_THROW(http_send(request), HttpError);
}

TEST(PercentEncode, EncodesEveryReservedByte) {
    EXPECT_EQ(percent_encode("a cat / a dog"), "a%20cat%20%2F%20a%20dog");
    // The two bytes of the UTF-8 letter are encoded one by one, while "-._~" stays as it is. A hex
    // escape in C++ takes in all hex digits that follow, so the character after \xA9 must not be
    // one.
    EXPECT_EQ(percent_encode("&?#\xC3\xA9-._~"), "%26%3F%23%C3%A9-._~");
}
