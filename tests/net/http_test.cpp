/*
 * Exercises http_send, and the URL and key-transport helpers around it, against servers on this
 * computer. Tests with ordinary replies use the routes of a FakeServer, and those that depend on
 * exact bytes or pauses script the connection by hand with a RawServer. Failures arrive as
 * HttpError, whose kind or message the tests compare, and a cancelled request as
 * OperationCancelled. What went over the wire is read back from the requests a server recorded.
 * The proxy tests set environment variables before they send.
 */
#include "net/http.h"
#include "net/key_transport.h"

#include "support/core/fake_server.h"
#include "support/core/raw_server.h"
#include "support/core/scoped_env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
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
        // The target is a local file; a client that followed it would hand back the file's content
        // as if a server had sent it.
        s.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("file:///etc/passwd");
        });
        s.Get("/slow", [](const httplib::Request&, httplib::Response& res) { res.set_content("late", "text/plain"); });
        s.Get("/endless", [](const httplib::Request&, httplib::Response& res) {
            // Sent in chunks with no Content-Length, so the client cannot know the size in advance
            // and has to count as it reads. Returning false ends the stream for a client that
            // keeps reading.
            res.set_chunked_content_provider("image/png", [](size_t offset, httplib::DataSink& sink) {
                if (offset > 50'000'000) return false;  // far more than any test reads
                std::string chunk(64 * 1024, 'x');
                return sink.write(chunk.data(), chunk.size());
            });
        });
        s.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.body + "|" + req.get_header_value("X-Test"), "text/plain");
        });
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
    EXPECT_EQ(response.header("content-TYPE").value_or(""), "image/jpeg");
    EXPECT_FALSE(response.header("X-Missing").has_value());
}

TEST_F(HttpTest, QueryPairsKeepTheirOrderAndAreEncoded) {
    HttpRequest request;
    request.url = fake.base_url() + "/image";
    // The pairs are a list and not a map: sorted by name, q would come before width. The space
    // must become %20 and the "&" %26, since a bare "&" would end q at "a b" and start a new
    // parameter c.
    request.query = {{"model", "flux"}, {"width", "1024"}, {"q", "a b&c"}, {"seed", "7"}};
    http_send(request);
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
    // The redirect's own headers must not count as the end: the status 200 and the final address
    // show that the transfer went on to /image before it stopped.
    request.headers_only = true;
    const auto response = http_send(request);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.final_url, fake.base_url() + "/image");
}

TEST_F(HttpTest, RedirectLoopAndNonHttpTargetsFail) {
    for (const char* path : {"/loop", "/to-file"}) {
        HttpRequest request;
        request.url = fake.base_url() + path;
        try {
            http_send(request);
            ADD_FAILURE() << path << " should fail";
        } catch (const HttpError& e) {
            EXPECT_EQ(e.kind(), HttpError::Kind::Other) << path;
        }
    }
}

TEST_F(HttpTest, StandardPhraseStandsInForAMissingReason) {
    EXPECT_EQ(standard_reason_phrase(404), "Not Found");
    EXPECT_EQ(standard_reason_phrase(429), "Too Many Requests");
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
    fake.set_answer_delay(30s);  // held until the fake stops
    request.url = fake.base_url() + "/slow";
    request.timeout = 200ms;
    try {
        http_send(request);
        FAIL() << "expected a time-out";
    } catch (const HttpError& e) {
        EXPECT_EQ(e.kind(), HttpError::Kind::Timeout);
    }
}

TEST_F(HttpTest, RefusedConnectionIsAConnectionError) {
    HttpRequest request;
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
    // 1 MiB is 16 chunks of 64 KiB, so the seventeenth goes over the limit; without a
    // Content-Length the reply can be refused only while it is being read.
    request.max_body_bytes = 1024 * 1024;
    EXPECT_THROW(http_send(request), HttpError);
}

// A key or token travels over plain http:// only to this computer, where nobody on
// the way can read it.
struct KeyTransportCase {
    const char* name;
    std::string url;
    bool refused;
};

const KeyTransportCase kKeyTransports[] = {
    {"HttpsAnywhere", "https://generativelanguage.googleapis.com", false},
    {"HttpOtherHost", "http://example.com/v1", true},
    {"HttpPrivateNetwork", "http://10.0.0.1:8080", true},
    {"HttpUpperCaseScheme", "HTTP://example.com", true},
    {"HttpLookalikeHost", "http://127.0.0.1.example.com", true},
    {"HttpLoopbackV4", "http://127.0.0.1:1234/v1", false},
    {"HttpLoopbackV4Range", "http://127.3.2.1", false},
    {"HttpLocalhost", "http://localhost:8000", false},
    {"HttpLoopbackV6", "http://[::1]:8000", false},
};

class KeyTransport : public ::testing::TestWithParam<KeyTransportCase> {};

TEST_P(KeyTransport, RefusesPlainHttpToAnotherComputer) {
    const auto& c = GetParam();
    const std::string refusal = key_transport_refusal(c.url);
    // key_transport_refusal gives an empty text when the key may travel and the reason when it may
    // not, hence the negation.
    EXPECT_EQ(!refusal.empty(), c.refused) << refusal;
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyTransport, ::testing::ValuesIn(kKeyTransports),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpTest, KeyIsNeverSentOverPlainHttpToAnotherComputer) {
    for (const auto& header : {"Authorization", "x-goog-api-key"}) {
        HttpRequest request;
        request.url = "http://192.0.2.1/v1/models";  // never reached: refused before connecting
        request.timeout = 1s;
        request.headers = {{header, "Bearer sk-secret-value"}};
        try {
            http_send(request);
            FAIL() << "sent " << header;
        } catch (const HttpError& e) {
            // Kind Other sets this refusal apart from a failed attempt to connect, which is
            // reported as Connection or Timeout. The message must name the host, so that the wrong
            // address can be found, but not the key, since error texts are easily shown or logged.
            EXPECT_EQ(e.kind(), HttpError::Kind::Other);
            EXPECT_NE(std::string(e.what()).find("192.0.2.1"), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find("sk-secret"), std::string::npos) << e.what();
        }
    }
    // To this computer a key may go over plain http:// (tests and local servers).
    HttpRequest local;
    local.method = "POST";
    local.url = fake.base_url() + "/echo";
    local.headers = {{"Authorization", "Bearer sk-secret-value"}, {"X-Test", "yes"}};
    EXPECT_EQ(http_send(local).body, "|yes");
}

TEST(PercentEncode, EncodesEveryReservedByte) {
    EXPECT_EQ(percent_encode("a cat / a dog"), "a%20cat%20%2F%20a%20dog");
    EXPECT_EQ(percent_encode("&?#\xC3\xA9-._~"), "%26%3F%23%C3%A9-._~");
}

TEST(PercentEncode, DotSegmentsOfAPathStayText) {
    // URL handling removes the segments "." and ".." from a path, so /prompt/.. would shrink to /.
    // Just a segment that is exactly one of these has its dots encoded; "..." and "a.b c" keep
    // theirs.
    EXPECT_EQ(percent_encode_path_segment("."), "%2E");
    EXPECT_EQ(percent_encode_path_segment(".."), "%2E%2E");
    EXPECT_EQ(percent_encode_path_segment("..."), "...");
    EXPECT_EQ(percent_encode_path_segment("a.b c"), "a.b%20c");
    EXPECT_EQ(percent_encode(""), "");
}

TEST_F(HttpTest, DotSegmentPromptsReachTheServerAsTyped) {
    fake.server().Get(R"(/prompt/(.*))", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.matches[1].str(), "text/plain");
    });
    for (const char* text : {".", ".."}) {
        HttpRequest request;
        request.url = fake.base_url() + "/prompt/" + percent_encode_path_segment(text);
        const auto response = http_send(request);
        EXPECT_EQ(response.status, 200) << text;
        // The recorded path is the decoded one, so %2E%2E shows as "..". Had the segment been
        // resolved on the way, the path would be shorter and the prompt lost.
        EXPECT_EQ(fake.requests().back().path, std::string("/prompt/") + text);
    }
}

namespace {

/** True while a connection attempt from this machine to 127.0.0.1:port waits for an
 *  answer (state SYN_SENT in /proc/net/tcp). */
bool connection_attempt_pending(int port) {
    std::ifstream table("/proc/net/tcp");
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X 02", port);
    std::string line;
    while (std::getline(table, line)) {
        if (line.find(wanted) != std::string::npos) return true;
    }
    return false;
}

// Polls every 2 ms and tests the condition before the time, so a condition that already holds
// succeeds whatever the limit. The steady clock keeps a change of the system time from stretching
// or cutting the wait.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// The point at which a request is stuck when the cancel comes. Connecting uses the Blackhole and
// does not involve the RawServer; the other three are played by the server's handler.
enum class Stage { Connecting, AwaitingHeaders, MidBody, Trickle };

struct CancelCase {
    const char* name;
    Stage stage;
};

const CancelCase kCancelStages[] = {
    {"WhileConnecting", Stage::Connecting},
    {"WhileHeadersAreAwaited", Stage::AwaitingHeaders},
    {"MidBody", Stage::MidBody},
    {"DuringASlowTrickle", Stage::Trickle},
};

class HttpCancel : public ::testing::TestWithParam<CancelCase> {};

}  // namespace

// Each stage would otherwise hold the request for its 30-second time-out.
TEST_P(HttpCancel, EndsTheRequestAtOnceWithOperationCancelled) {
    const Stage stage = GetParam().stage;
    std::atomic<bool> reached{false};
    test::RawServer server([&](test::RawConnection& c) {
        if (c.read_head().empty()) return;
        if (stage == Stage::AwaitingHeaders) {
            reached = true;
            c.pause(60s);
            return;
        }
        // Promises 100000 bytes and sends 500 of them, so the client has a valid reply and still
        // waits for 99500 more.
        c.send("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 100000\r\n\r\n");
        c.send(std::string(500, 'x'));
        if (stage == Stage::MidBody) {
            reached = true;
            c.pause(60s);
            return;
        }
        reached = true;
        // One byte each 100 ms is 10 bytes a second, at which the remaining 99500 would take over
        // two and a half hours. The loop ends when send or pause returns false.
        while (c.send("x") && c.pause(100ms)) {
        }
    });
    test::Blackhole blackhole;

    auto flag = std::make_shared<CancelFlag>();
    HttpRequest request;
    request.url = stage == Stage::Connecting ? "http://127.0.0.1:" + std::to_string(blackhole.port()) + "/"
                                             : server.base_url() + "/image";
    request.cancel = flag;
    // launch::async gives the request its own thread; a deferred one would not start before get().
    // The outcome becomes a text so that a wrong ending shows by name in the failed comparison.
    // The copied request still shares the flag through its shared_ptr.
    auto result = std::async(std::launch::async, [request] {
        try {
            http_send(request);
            return std::string("finished");
        } catch (const OperationCancelled&) {
            return std::string("cancelled");
        } catch (const std::exception& e) {
            return std::string("failed: ") + e.what();
        }
    });
    // The cancel must not come before the request is at its stage, or the test would show no more
    // than the already cancelled case. While connecting there is no handler to set reached, so the
    // system's connection table is asked instead.
    if (stage == Stage::Connecting) {
        ASSERT_TRUE(wait_until([&] { return connection_attempt_pending(blackhole.port()); }));
    } else {
        ASSERT_TRUE(wait_until([&] { return reached.load(); }));
    }
    flag->cancel();
    // Five seconds leaves room for a slow machine and is still far below the 30-second time-out.
    // The future of std::async waits for its thread when destroyed, so even a failed check here
    // holds the test until the request has ended.
    ASSERT_EQ(result.wait_for(5s), std::future_status::ready) << "the request went on after the cancel";
    EXPECT_EQ(result.get(), "cancelled");
}

INSTANTIATE_TEST_SUITE_P(Stages, HttpCancel, ::testing::ValuesIn(kCancelStages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpTest, AlreadyCancelledRequestSendsNothing) {
    auto flag = std::make_shared<CancelFlag>();
    flag->cancel();
    HttpRequest request;
    request.url = fake.base_url() + "/image";
    request.cancel = flag;
    EXPECT_THROW(http_send(request), OperationCancelled);
    // Shows that the flag is looked at before anything is sent, not just during the transfer.
    EXPECT_EQ(fake.request_count(), 0u);
}

// Two bytes a second never leave a second of silence, yet the transfer is far below
// any usable pace: it ends as a time-out, not hours later.
TEST(HttpPace, TrickleBelowTheFloorTimesOut) {
    test::RawServer server([](test::RawConnection& c) {
        if (c.read_head().empty()) return;
        c.send("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 60\r\n\r\n");
        // 60 bytes, 50 ms apart, take 3 seconds, and the planned gap stays well below the 200 ms
        // time-out. A timer for silence alone would be reset by each byte and let the reply
        // finish, so the pace has to be judged as well.
        for (int i = 0; i < 60 && c.pause(50ms); ++i) c.send("x");
    });
    HttpRequest request;
    request.url = server.base_url() + "/image";
    request.timeout = 200ms;
    try {
        const auto response = http_send(request);
        FAIL() << "the trickle was read to its end (" << response.body.size() << " bytes)";
    } catch (const HttpError& e) {
        EXPECT_EQ(e.kind(), HttpError::Kind::Timeout) << e.what();
    }
}

// A fast reply after a wait shorter than the time-out is no stall.
TEST(HttpPace, LateButFastReplyArrives) {
    test::RawServer server([](test::RawConnection& c) {
        if (c.read_head().empty()) return;
        // 600 ms without a byte is within the 1 s time-out, and the 50000 bytes then come in one
        // go. A pace rule that held the wait against the transfer would end it too early.
        c.pause(600ms);
        const std::string body(50'000, 'x');
        c.send("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 50000\r\n\r\n" + body);
    });
    HttpRequest request;
    request.url = server.base_url() + "/image";
    request.timeout = 1s;
    EXPECT_EQ(http_send(request).body.size(), 50'000u);
}

namespace {

/** A second server that records the headers it receives. */
class HttpRedirect : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto* s : {&first, &second}) {
            s->server().Get("/target", [](const httplib::Request&, httplib::Response& res) {
                res.set_content("ok", "text/plain");
            });
            s->server().Post("/target", [](const httplib::Request&, httplib::Response& res) {
                res.set_content("ok", "text/plain");
            });
        }
        // 307 keeps the method and the body, so a POST arrives at the second server as a POST. A
        // different port is enough to make it another server as far as keys are concerned.
        first.server().Get("/away", [this](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(second.base_url() + "/target", 307);
        });
        first.server().Post("/away", [this](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(second.base_url() + "/target", 307);
        });
        first.server().Get("/home", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/target", 302);
        });
        first.start();
        second.start();
    }

    HttpRequest keyed(const std::string& url) const {
        HttpRequest request;
        request.url = url;
        // Both key values contain "secret", so a test can search the received headers for that one
        // word. Content-Type is the plain header that has to survive a redirect.
        request.headers = {{"x-goog-api-key", "secret-key-1"},
                           {"Authorization", "Bearer secret-token-2"},
                           {"Content-Type", "application/json"}};
        return request;
    }

    test::FakeServer first;
    test::FakeServer second;
};

}  // namespace

TEST_F(HttpRedirect, KeysNeverFollowARedirectToAnotherPort) {
    for (const char* method : {"GET", "POST"}) {
        HttpRequest request = keyed(first.base_url() + "/away");
        request.method = method;
        request.body = method == std::string("POST") ? "{}" : "";
        const auto response = http_send(request);
        EXPECT_EQ(response.status, 200) << method;
        EXPECT_EQ(response.final_url, second.base_url() + "/target");
        const auto got = second.requests().back();
        EXPECT_EQ(got.method, method);
        EXPECT_FALSE(got.headers.count("x-goog-api-key")) << method;
        EXPECT_FALSE(got.headers.count("Authorization")) << method;
        EXPECT_EQ(got.headers.find("Content-Type")->second, "application/json") << method;
        // Looking through all values also finds a key that was passed on under another header
        // name, which the two checks by name would miss.
        for (const auto& [name, value] : got.headers) {
            EXPECT_EQ(value.find("secret"), std::string::npos) << name;
        }
    }
}

TEST_F(HttpRedirect, KeysStayOnTheSameServer) {
    const auto response = http_send(keyed(first.base_url() + "/home"));
    EXPECT_EQ(response.status, 200);
    const auto got = first.requests().back();
    EXPECT_EQ(got.path, "/target");
    EXPECT_EQ(got.headers.find("x-goog-api-key")->second, "secret-key-1");
}

// Behind an https proxy, a request goes through the proxy's CONNECT tunnel: the
// proxy's own "200 Connection established" is not the server's reply.
TEST(HttpProxy, ConnectReplyIsNotTheServersReply) {
    std::mutex mutex;
    std::string connect_line;
    std::string tunnel_bytes;
    test::RawServer proxy([&](test::RawConnection& c) {
        const std::string head = c.read_head();
        if (head.empty()) return;
        {
            // The lock sits in its own block so that it is not held while the handler sends its
            // reply and waits for the client's bytes.
            std::lock_guard lock(mutex);
            connect_line = head.substr(0, head.find("\r\n"));
        }
        c.send("HTTP/1.1 200 Connection established\r\nProxy-Agent: test\r\n\r\n");
        // A TLS record begins with its type, 0x16 for a handshake, and two version bytes, so three
        // bytes are enough to see that the client took the tunnel and started TLS.
        const std::string hello = c.read_bytes(3);
        std::lock_guard lock(mutex);
        tunnel_bytes = hello;
    });
    // Loopback addresses never go through a proxy; the proxy resolves this name, not us.
    const int target_port = 8443;
    test::ScopedEnv env;
    env.set("https_proxy", proxy.base_url());
    env.set("HTTPS_PROXY", proxy.base_url());
    // An exception list or a general proxy set on the machine could lead the request past this
    // proxy, so these are cleared.
    env.unset("no_proxy");
    env.unset("NO_PROXY");
    env.unset("all_proxy");
    env.unset("ALL_PROXY");

    HttpRequest request;
    // The top-level name invalid is reserved and does not resolve, so a client that went round the
    // proxy would fail and leave connect_line empty.
    request.url = "https://images.example.invalid:" + std::to_string(target_port) + "/prompt/cat";
    request.headers_only = true;
    request.timeout = 5s;
    try {
        const auto response = http_send(request);
        ADD_FAILURE() << "the proxy's reply was taken as the server's: " << response.status << " "
                      << response.reason;
    } catch (const HttpError&) {
        // No TLS server stands behind this proxy, so the handshake fails.
    }
    std::lock_guard lock(mutex);
    EXPECT_EQ(connect_line, "CONNECT images.example.invalid:" + std::to_string(target_port) + " HTTP/1.1");
    ASSERT_FALSE(tunnel_bytes.empty()) << "nothing went through the tunnel";
    EXPECT_EQ(tunnel_bytes[0], '\x16') << "a TLS handshake starts in the tunnel";
}

// A service on this computer (a local relay over plain http://) is reached directly
// whatever proxy the environment names, so its key never passes a proxy in clear.
struct LoopbackProxyCase {
    const char* name;
    const char* proxy_variable;
    const char* host;
};

const LoopbackProxyCase kLoopbackProxyCases[] = {
    {"HttpProxy", "http_proxy", "127.0.0.1"},
    {"AllProxy", "ALL_PROXY", "127.0.0.1"},
    {"LocalhostByName", "http_proxy", "localhost"},
};

class HttpLoopbackProxy : public ::testing::TestWithParam<LoopbackProxyCase> {};

TEST_P(HttpLoopbackProxy, LoopbackRequestsNeverGoThroughTheProxy) {
    const auto& c = GetParam();
    // Answers 502, so a request that does take the proxy fails on the status straight away instead
    // of waiting for the time-out.
    test::RawServer proxy([](test::RawConnection& connection) {
        if (!connection.read_head().empty()) connection.send("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
    });
    test::FakeServer target;
    target.server().Get("/models", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{}", "application/json");
    });
    target.start();
    test::ScopedEnv env;
    // All eight spellings are cleared before one is set; a no_proxy left over from the machine
    // could make the test pass without the behaviour it checks.
    for (auto name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
                      "NO_PROXY"}) {
        env.unset(name);
    }
    env.set(c.proxy_variable, proxy.base_url());

    HttpRequest request;
    request.url = std::string("http://") + c.host + ":" + std::to_string(target.port()) + "/models";
    request.headers = {{"Authorization", "Bearer sk-local-relay"}};
    request.timeout = 5s;
    const HttpResponse response = http_send(request);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(proxy.accepted(), 0) << "the proxy saw the request";
    ASSERT_EQ(target.request_count(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, HttpLoopbackProxy, ::testing::ValuesIn(kLoopbackProxyCases),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

struct HeaderFlood {
    const char* name;
    std::function<std::string()> headers;  ///< about 1 MB of header lines
};

// Two shapes of about the same size, as a limit on the length of a line would miss the first and a
// limit on the number of lines the second. 16000 lines of 64 to 68 bytes come to about 1.08 MB,
// over ten times the 100 kB allowed.
const HeaderFlood kHeaderFloods[] = {
    {"ManyLines",
     [] {
         std::string lines;
         for (int i = 0; i < 16'000; ++i) lines += "X-Filler-" + std::to_string(i) + ": " + std::string(50, 'h') + "\r\n";
         return lines;
     }},
    {"OneLine", [] { return "X-Filler: " + std::string(1'000'000, 'h') + "\r\n"; }},
};

class HttpHeaderFlood : public ::testing::TestWithParam<HeaderFlood> {};

}  // namespace

// A server that sends a megabyte of headers is reported as such, not as the machine
// running out of memory.
TEST_P(HttpHeaderFlood, IsReportedAsTooManyHeaders) {
    const std::string headers = GetParam().headers();
    test::RawServer server([&headers](test::RawConnection& c) {
        if (c.read_head().empty()) return;
        // Apart from the flood the reply is valid and complete, with a body of the 2 bytes
        // announced, so the size of the headers is the one thing to refuse.
        c.send("HTTP/1.1 200 OK\r\n" + headers + "Content-Length: 2\r\n\r\nok");
    });
    HttpRequest request;
    request.url = server.base_url() + "/image";
    request.timeout = 1s;
    try {
        http_send(request);
        FAIL() << "the reply was accepted";
    } catch (const HttpError& e) {
        EXPECT_EQ(e.kind(), HttpError::Kind::Other);
        EXPECT_STREQ(e.what(), "the server sent more than 100 kB of headers");
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, HttpHeaderFlood, ::testing::ValuesIn(kHeaderFloods),
                         [](const auto& info) { return std::string(info.param.name); });
