#include "services/image_generator.h"
#include "services/service_call.h"

#include "support/core/log_capture.h"
#include "support/core/scripted_service.h"
#include "support/core/service_fakes.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using namespace zorblax;
using namespace std::chrono_literals;
using test::ScriptedReply;

namespace {

// The default body is JSON without any hint, so the status alone decides whether the engine tries
// again.
ScriptedReply status_reply(int status, std::string body = "{}") {
    return ScriptedReply{status, "application/json", std::move(body), {}, 0ms};
}

ScriptedReply image() { return ScriptedReply{200, "image/jpeg", test::jpeg_bytes(8, 6), {}, 0ms}; }

class ServiceLimitsTest : public ::testing::Test {
protected:
    EngineOptions options(std::shared_ptr<ServiceGate> gate = std::make_shared<ServiceGate>()) {
        EngineOptions o;
        o.settings.set("POLLINATIONS_BASE_URL", service.base_url());
        o.settings.pollinations_timeout = o.settings.download_timeout = 2s;
        test::without_service_waits(o.settings);
        o.output_dir = dir.path().toStdString();
        o.gate = std::move(gate);
        return o;
    }

    // Ties the request to the fixture: on_wait writes into its list and cancel is its flag, so the
    // request must not outlive the test.
    GenerationRequest request(std::string prompt = "a lighthouse") {
        GenerationRequest r;
        r.prompt = std::move(prompt);
        r.options.seed = 7;
        r.cancel = flag;
        r.on_wait = [this](const ServiceWait& wait) {
            // A wait may be reported from another thread than the one that reads the list, so both
            // sides take the lock.
            std::lock_guard lock(mutex);
            waits.push_back(wait);
        };
        return r;
    }

    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files); }

    QTemporaryDir dir;
    test::ScriptedService service;
    test::LogCapture log;
    // Shared with the requests from request(), so a test can cancel one while it is running.
    std::shared_ptr<CancelFlag> flag = std::make_shared<CancelFlag>();
    std::mutex mutex;
    // Guarded by mutex.
    std::vector<ServiceWait> waits;
};

}  // namespace

// The service says how long to wait; the request waits that long and then gets its image.
TEST_F(ServiceLimitsTest, RetryAfterIsWaitedAndThenTheImageComes) {
    // Two entries answer three requests: the last one is repeated once the script is used up, so
    // it serves both the check and the download.
    service.set_script({ScriptedReply::queue_full(429, "1"), image()});
    EngineOptions o = options();
    // Set after options(), so it holds whatever without_service_waits() has put there. The limit
    // must be above the second the service asks for.
    o.settings.longest_service_wait = 5min;
    ImageGenerator engine(o);
    const SavedImage saved = engine.generate_complete_image(request());
    EXPECT_TRUE(std::filesystem::exists(saved.path));
    EXPECT_EQ(service.request_count(), 3u);  // refused, then the image and its download
    std::lock_guard lock(mutex);
    ASSERT_FALSE(waits.empty());
    EXPECT_EQ(waits.front().service, ServiceId("pollinations"));
    // The first report comes before any time has passed and so shows the full second from
    // Retry-After.
    EXPECT_EQ(waits.front().remaining, 1s);
    EXPECT_EQ(waits.front().reason, "queue full");
    EXPECT_TRUE(waits.back().reason.empty()) << "the end of the wait is told too";
}

struct LimitCase {
    const char* name;
    ScriptedReply reply;
    std::size_t requests;  ///< the tries the service sees
    const char* message;   ///< unchanged by the tries
};

// Plain 4xx replies are final after one request. A full queue is tried five times, even as a 402,
// which then still shows its payment message. A 500 gets the first try and three more, so four
// requests.
const LimitCase kLimitCases[] = {
    {"BadRequestOnce", status_reply(400), 1, "Pollinations HTTP Error: 400 - Bad Request"},
    {"UnauthorizedOnce", status_reply(401), 1, "Pollinations HTTP Error: 401 - Unauthorized"},
    {"ForbiddenOnce", status_reply(403), 1, "Pollinations HTTP Error: 403 - Forbidden"},
    {"PaywallOnce", ScriptedReply{402, "text/html", "<html>Pay</html>", {}, 0ms}, 1,
     "Pollinations HTTP Error: 402 - Payment Required"},
    {"QueueFullFiveTimes", ScriptedReply::queue_full(429), 5,
     "Pollinations Rate Limit: Too many requests. Please wait a moment and try again."},
    {"QueueFullAsPaymentFiveTimes", ScriptedReply::queue_full(402), 5,
     "Pollinations HTTP Error: 402 - Payment Required"},
    {"ServerErrorFourTimes", status_reply(500), 4,
     "Pollinations Server Error: The service is experiencing issues. Please try again later."},
};

class ServiceLimitFailure : public ServiceLimitsTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(ServiceLimitFailure, TriesAsTheRulesSayAndKeepsTheMessage) {
    const LimitCase& c = GetParam();
    // The only entry is repeated, so all tries meet the same refusal.
    service.set_script({c.reply});
    ImageGenerator engine(options());
    try {
        engine.generate_complete_image(request());
        FAIL() << "expected an engine error";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.what(), std::string(c.message));
    }
    // Counts what really reached the service; the message would look the same after one try or
    // five.
    EXPECT_EQ(service.request_count(), c.requests);
    EXPECT_TRUE(files().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ServiceLimitFailure, ::testing::ValuesIn(kLimitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Cancel ends a wait of minutes at once, and nothing more is sent.
TEST_F(ServiceLimitsTest, CancelEndsTheWait) {
    service.set_script({ScriptedReply::queue_full(429, "300")});
    EngineOptions o = options();
    // The service asks for 300 seconds, exactly five minutes, so the engine starts to wait instead
    // of giving up.
    o.settings.longest_service_wait = 5min;
    ImageGenerator engine(o);
    GenerationRequest r = request();
    // Replaces the recording callback and cancels as soon as the wait is first reported, so the
    // test ends quickly although minutes were asked for.
    r.on_wait = [this](const ServiceWait&) { flag->cancel(); };
    EXPECT_THROW(engine.generate_complete_image(r), OperationCancelled);
    EXPECT_EQ(service.request_count(), 1u);
}

// Two workers (the window and the queue, say) share the gate: a service that serves
// one request at a time never sees a second one while the first is in flight.
TEST_F(ServiceLimitsTest, TwoWorkersNeverFillPollinationsQueue) {
    service.set_one_at_a_time(true);
    // The 30 ms keep a request in flight long enough for the other worker to run into it if the
    // gate let both through.
    service.set_script({ScriptedReply{200, "image/jpeg", test::jpeg_bytes(8, 6), {}, 30ms}});
    auto gate = std::make_shared<ServiceGate>();
    ImageGenerator first(options(gate));
    ImageGenerator second(options(gate));
    std::vector<std::string> failures;
    std::mutex failures_mutex;
    // Builds its own requests, without the fixture's flag and callback. Errors are collected under
    // a lock, because an exception leaving a thread would end the whole program.
    auto work = [&](ImageGenerator& engine, const char* prompt) {
        for (int i = 0; i < 2; ++i) {
            try {
                GenerationRequest r;
                r.prompt = prompt;
                r.options.seed = 1;
                r.priority = GatePriority::Queued;
                engine.generate_complete_image(r);
            } catch (const std::exception& e) {
                std::lock_guard lock(failures_mutex);
                failures.emplace_back(e.what());
            }
        }
    };
    std::thread a(work, std::ref(first), "one");
    std::thread b(work, std::ref(second), "two");
    a.join();
    b.join();
    // googletest evaluates the streamed part only on failure, so front() is not called on an empty
    // list.
    EXPECT_TRUE(failures.empty()) << failures.front();
    // A refusal would be tried again and could still end in an image, so the files alone would not
    // show that the gate had let two requests through.
    EXPECT_EQ(service.refused_as_queue_full(), 0);
    EXPECT_EQ(service.request_count(), 8u);  // four images, each asked for and fetched
    EXPECT_EQ(files().size(), 4);
}

// A service that cannot be reached is tried three more times before its error shows.
TEST_F(ServiceLimitsTest, NetworkFailureBacksOffThreeTimes) {
    EngineOptions o = options();
    o.settings.set("POLLINATIONS_BASE_URL", "http://127.0.0.1:" + std::to_string(test::closed_port()));
    ImageGenerator engine(o);
    EXPECT_THROW(engine.generate_complete_image(request()), EngineError);
    const auto lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.starts_with("Trying pollinations again"); }),
              3);
}

// With a Pollinations key, the keyless limit of one at a time no longer applies.
TEST(ServiceLimitsFromSettings, PollinationsKeyLiftsTheKeylessLimit) {
    ServiceSettings settings;
    // Without a key the limits are one request at a time and 45 seconds between requests; dalle
    // shows that other services do not share them.
    EXPECT_EQ(service_limits(settings, ServiceId("pollinations")).at_once, 1);
    EXPECT_EQ(service_limits(settings, ServiceId("pollinations")).spacing, 45s);
    EXPECT_EQ(service_limits(settings, ServiceId("dalle")).at_once, 2);
    // The settings object is changed in place and asked again, so the limits must be worked out
    // from its current values on each call.
    settings.values["POLLINATIONS_API_KEY"] = "sk_test";
    EXPECT_EQ(service_limits(settings, ServiceId("pollinations")).at_once, 2);
    EXPECT_EQ(service_limits(settings, ServiceId("pollinations")).spacing, 0ms);
}

struct CountCase {
    const char* name;
    // Null leaves the setting out, which is not the same as an empty text.
    const char* value;
    int at_once;
};

// Whole numbers from 1 to 8 are taken as they are; the rest gives the default of 2. Both edges are
// covered, 0 and 9 just outside them. 99999999999 does not fit a 32-bit integer and must fall back
// as well, not wrap round to some other number.
const CountCase kCountCases[] = {
    {"Unset", nullptr, 2}, {"One", "1", 1}, {"Eight", "8", 8}, {"Zero", "0", 2},
    {"TooMany", "9", 2},   {"Negative", "-1", 2}, {"Text", "two", 2}, {"Huge", "99999999999", 2},
};

class RequestsPerService : public ::testing::TestWithParam<CountCase> {};

TEST_P(RequestsPerService, ReadFromTheSetting) {
    std::map<std::string, std::string> values;
    if (GetParam().value) values["ZORBLAX_REQUESTS_PER_SERVICE"] = GetParam().value;
    const ServiceSettings settings = ServiceSettings::from_values(values);
    EXPECT_EQ(service_limits(settings, ServiceId("dalle")).at_once, GetParam().at_once);
}

INSTANTIATE_TEST_SUITE_P(Cases, RequestsPerService, ::testing::ValuesIn(kCountCases),
                         [](const auto& info) { return std::string(info.param.name); });
