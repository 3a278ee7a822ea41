/*
 * Checks how decide_retry() turns a failed call into one of three answers: wait a stated time,
 * back off, or give up. A table pairs replies (status, Retry-After header, body) with the expected
 * kind, wait and reason, and one parameterised test builds the EngineError for each row. The
 * current time is passed in, so dates in headers give exact waits. Two single tests cover an error
 * without a reply and the spelling of the header name.
 */
#include "services/retry_policy.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace zorblax;
using namespace std::chrono_literals;
using Kind = RetryDecision::Kind;

namespace {

// Wed, 16 Dec 2026 02:00:00 GMT
std::chrono::system_clock::time_point test_now() {
    // timegm reads the fields as UTC, to match the GMT dates in the table; mktime would shift all
    // date rows by the machine's offset. tm_mon counts from 0, so 11 is December, and minutes and
    // seconds stay zero.
    std::tm fields{};
    fields.tm_year = 2026 - 1900;
    fields.tm_mon = 11;
    fields.tm_mday = 16;
    fields.tm_hour = 2;
    return std::chrono::system_clock::from_time_t(timegm(&fields));
}

// Sent with both 429 and 402 in the table: the text makes a 402 worth waiting for, while a 402
// without it is final. The raw pieces are joined without line breaks, so this is one line of JSON.
const char* const kQueueFull =
    R"({"error":"Too Many Requests","message":"Queue full for IP: 203.0.113.7: 1 requests already queued (max: 1). )"
    R"(Get unlimited access at https://enter.pollinations.ai","debug":null,"timingInfo":[],"requestId":"r1",)"
    R"("requestParameters":{},"queueInfo":{}})";
// Speaks of an exceeded quota just as kOpenAiQuota does, but names a retryDelay, so the answer is
// to wait 59 seconds. The quota sentence alone must not decide.
const char* const kGeminiQuota =
    R"({"error":{"code":429,"message":"You exceeded your current quota, please check your plan and billing details.",)"
    R"("status":"RESOURCE_EXHAUSTED","details":[{"@type":"type.googleapis.com/google.rpc.QuotaFailure"},)"
    R"({"@type":"type.googleapis.com/google.rpc.RetryInfo","retryDelay":"59s"}]}})";
// Has a retryDelay of 7 seconds too, yet the limit is 0, so waiting cannot help. The zero limit
// must win over the delay.
const char* const kGeminiNoQuota =
    R"({"error":{"code":429,"message":"Quota exceeded for metric: generate_content_free_tier_requests, limit: 0, )"
    R"(model: gemini-3-pro","status":"RESOURCE_EXHAUSTED","details":[{"@type":"type.googleapis.com/google.rpc.RetryInfo","retryDelay":"7s"}]}})";
// Contains "Limit: 0/1min", which looks much like the "limit: 0" above, but this is an ordinary
// limit per minute and must be waited out. A loose search for a zero limit would break this row.
const char* const kOpenAiRateLimit =
    R"({"error":{"message":"Rate limit exceeded for images per minute in organization org-1. Limit: 0/1min. )"
    R"(Current: 1/1min.","type":"requests","param":null,"code":"rate_limit_exceeded"}})";
// The code insufficient_quota makes this final, even when the reply has a Retry-After of 20
// seconds.
const char* const kOpenAiQuota =
    R"({"error":{"message":"You exceeded your current quota, please check your plan and billing details.",)"
    R"("type":"insufficient_quota","param":null,"code":"insufficient_quota"}})";
const char* const kOpenAiVerify =
    R"({"error":{"message":"Your organization must be verified to use the model `gpt-image-1`.",)"
    R"("type":"invalid_request_error","param":null,"code":null}})";
const char* const kOpenAiBilling =
    R"({"error":{"message":"Billing hard limit has been reached","type":"invalid_request_error","param":null,)"
    R"("code":"billing_hard_limit_reached"}})";
const char* const kOpenAiPolicy =
    R"({"error":{"message":"Your request was rejected as a result of our safety system.",)"
    R"("type":"invalid_request_error","param":null,"code":"content_policy_violation"}})";
// The wait comes from estimated_time in the body, here 20 seconds, as no header is sent.
const char* const kHfLoading = R"({"error":"Model X is currently loading","estimated_time":20.0})";
const char* const kHfCredits =
    R"({"error":"You have exceeded your monthly included credits for Inference Providers. Subscribe to PRO to get )"
    R"(20x more monthly included credits."})";

// One reply and the decision expected for it.
struct RetryCase {
    const char* name;
    long status;  ///< 0: the network failed
    const char* retry_after;  ///< nullptr: no header
    const char* body;
    Kind kind;
    // Empty means that the decision names no time. A back-off may still have one: a 500 with
    // Retry-After 4 gives BackOff with 4 seconds.
    std::optional<std::chrono::seconds> wait;
    // Not compared for Never, where the rows leave it empty.
    const char* reason;
};

const RetryCase kCases[] = {
    {"RateLimitWithSeconds", 429, "7", "", Kind::Wait, 7s, "rate limit"},
    {"RateLimitWithHttpDate", 429, "Wed, 16 Dec 2026 02:00:30 GMT", "", Kind::Wait, 30s, "rate limit"},
    {"RateLimitWithObsoleteDate", 429, "Wednesday, 16-Dec-26 02:01:00 GMT", "", Kind::Wait, 60s, "rate limit"},
    {"RateLimitWithAsctimeDate", 429, "Wed Dec 16 02:00:05 2026", "", Kind::Wait, 5s, "rate limit"},
    {"DateInThePastWaitsASecond", 429, "Tue, 15 Dec 2026 02:00:00 GMT", "", Kind::Wait, 1s, "rate limit"},
    {"ZeroWaitsASecond", 429, "0", "", Kind::Wait, 1s, "rate limit"},
    {"AYearIsCut", 429, "31536000", "", Kind::Wait, 300s, "rate limit"},
    {"MoreDigitsThanANumberIsCut", 429, "99999999999999999999999999", "", Kind::Wait, 300s, "rate limit"},
    {"DateYearsAheadIsCut", 429, "Fri, 16 Dec 2033 02:00:00 GMT", "", Kind::Wait, 300s, "rate limit"},
    {"GarbageIsTheDefault", 429, "soon-ish", "", Kind::Wait, kDefaultServiceWait, "rate limit"},
    {"NegativeIsTheDefault", 429, "-5", "", Kind::Wait, kDefaultServiceWait, "rate limit"},
    {"NoHeaderIsTheDefault", 429, nullptr, "", Kind::Wait, kDefaultServiceWait, "rate limit"},
    {"QueueFull429", 429, nullptr, kQueueFull, Kind::Wait, kDefaultServiceWait, "queue full"},
    {"QueueFull402", 402, "12", kQueueFull, Kind::Wait, 12s, "queue full"},
    {"PaywallWithoutQueueFull", 402, nullptr, "<html>Pay $0.01</html>", Kind::Never, std::nullopt, ""},
    {"GeminiRetryDelay", 429, nullptr, kGeminiQuota, Kind::Wait, 59s, "rate limit"},
    {"RetryAfterBeforeRetryDelay", 429, "3", kGeminiQuota, Kind::Wait, 3s, "rate limit"},
    {"GeminiTierWithoutQuota", 429, nullptr, kGeminiNoQuota, Kind::Never, std::nullopt, ""},
    {"OpenAiRateLimitPerMinute", 429, "20", kOpenAiRateLimit, Kind::Wait, 20s, "rate limit"},
    {"OpenAiInsufficientQuota", 429, "20", kOpenAiQuota, Kind::Never, std::nullopt, ""},
    {"HuggingFaceLoading", 503, nullptr, kHfLoading, Kind::Wait, 20s, "model loading"},
    {"HuggingFaceLoadingSoon", 503, nullptr, R"({"estimated_time":0.4})", Kind::Wait, 1s, "model loading"},
    {"HuggingFaceLoadingForAges", 503, nullptr, R"({"estimated_time":1e300})", Kind::Wait, 300s, "model loading"},
    {"HuggingFaceCreditsUsedUp", 402, nullptr, kHfCredits, Kind::Never, std::nullopt, ""},
    {"ServiceUnavailable", 503, nullptr, "<html>busy</html>", Kind::BackOff, std::nullopt, "server error 503"},
    {"ServerErrorSaysWhenToCome", 500, "4", "", Kind::BackOff, 4s, "server error 500"},
    {"BadGateway", 502, nullptr, "", Kind::BackOff, std::nullopt, "server error 502"},
    {"RequestTimeout", 408, nullptr, "", Kind::BackOff, std::nullopt, "server error 408"},
    {"NetworkFailure", 0, nullptr, "", Kind::BackOff, std::nullopt, "network failure"},
    {"BadRequest", 400, "5", "", Kind::Never, std::nullopt, ""},
    {"BillingLimit", 400, nullptr, kOpenAiBilling, Kind::Never, std::nullopt, ""},
    {"ContentPolicy", 400, nullptr, kOpenAiPolicy, Kind::Never, std::nullopt, ""},
    {"Unauthorized", 401, "5", "", Kind::Never, std::nullopt, ""},
    {"OrganizationNotVerified", 403, nullptr, kOpenAiVerify, Kind::Never, std::nullopt, ""},
    {"NotFound", 404, nullptr, "", Kind::Never, std::nullopt, ""},
    {"Gone", 410, nullptr, "", Kind::Never, std::nullopt, ""},
};

class RetryRules : public ::testing::TestWithParam<RetryCase> {};

}  // namespace

TEST_P(RetryRules, DecideFromTheReply) {
    const RetryCase& c = GetParam();
    // Starts as an error without a reply; the branches below either mark it as a network failure
    // or replace it.
    EngineError error("message");
    if (c.status == 0) {
        error.mark_network_failure();
    } else {
        ServiceReply::Headers headers;
        // A null retry_after leaves the header out altogether, which is a different case from a
        // header with an unreadable value.
        if (c.retry_after) headers.emplace_back("Retry-After", c.retry_after);
        error = EngineError("message", ServiceReply(c.status, headers, c.body));
    }
    const RetryDecision decision = decide_retry(error, test_now());
    EXPECT_EQ(decision.kind, c.kind);
    // Compares optionals, so a row without a wait also fails if the decision names one.
    EXPECT_EQ(decision.wait, c.wait);
    if (c.kind != Kind::Never) {
        EXPECT_EQ(decision.reason, c.reason);
    }
}

// Names each test after its row, so a failure shows the case and not a number.
INSTANTIATE_TEST_SUITE_P(Cases, RetryRules, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A failure without a reply (a file that could not be written, an image that does not
// decode) is never the service's to mend.
TEST(RetryRulesWithoutReply, NeverRetried) {
    EXPECT_EQ(decide_retry(EngineError("Error downloading image: disk full"), test_now()).kind, Kind::Never);
}

TEST(RetryAfterHeader, NameIsMatchedInAnyCase) {
    EngineError error("m", ServiceReply(429, {{"retry-after", "9"}}, ""));
    // The table spells the header "Retry-After"; here it is all lower case, and the 9 seconds must
    // still be found.
    EXPECT_EQ(decide_retry(error, test_now()).wait, 9s);
}
