/*
 * Drives the Gemini client against a fake service that plays back set replies and records the
 * requests, so a test can check what was sent as well as what came back. The fixture's tests
 * prepare the fake first, then make a client from its address and call it. Failures arrive as
 * GeminiError and are checked by kind and message. A table of replies runs through one
 * parameterised test, and the closing tests build their own clients for a refused connection and
 * for rejected keys.
 */
#include "clients/gemini_client.h"

#include "support/core/fake_gemini.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zorblax;
using namespace std::chrono_literals;
using test::CannedReply;
using test::FakeGemini;
using Kind = GeminiError::Kind;

namespace {

std::vector<std::string> names_of(const std::vector<GeminiModelInfo>& models) {
    std::vector<std::string> names;
    for (const auto& m : models) names.push_back(m.name);
    return names;
}

class GeminiClientTest : public ::testing::Test {
protected:
    // Makes a new client per call, so the fake can be changed in between. The last argument is the
    // time limit that a hanging reply runs into.
    GeminiClient client() const { return GeminiClient(FakeGemini::kKey, fake.base_url(), 1s); }
    FakeGemini fake;
};

TEST_F(GeminiClientTest, ListingFollowsEveryPageWithTheKeyOnlyInTheHeader) {
    fake.set_models({{"models/a-flash"}, {"models/b"}, {"models/c", {"embedContent"}}, {"models/d"}, {"models/e"}});
    // The fake cuts its pages at two models although the client asks for 1000, so five models take
    // three requests: two, two and one. The tokens 2 and 4 in the targets below are the number of
    // models already handed out.
    fake.set_page_size(2);
    const auto models = client().list_models();
    EXPECT_EQ(names_of(models), (std::vector<std::string>{"models/a-flash", "models/b", "models/c", "models/d", "models/e"}));
    EXPECT_EQ(models[2].supported_generation_methods, std::vector<std::string>{"embedContent"});

    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].target, "/v1beta/models?pageSize=1000");
    EXPECT_EQ(requests[1].target, "/v1beta/models?pageSize=1000&pageToken=2");
    EXPECT_EQ(requests[2].target, "/v1beta/models?pageSize=1000&pageToken=4");
    for (const auto& r : requests) {
        EXPECT_EQ(r.target.find(FakeGemini::kKey), std::string::npos);
        EXPECT_EQ(r.headers.find("x-goog-api-key")->second, FakeGemini::kKey);
    }
}

TEST_F(GeminiClientTest, ListingWithoutModelsIsEmpty) {
    // An object without "models" and without "nextPageToken" is a valid, empty last page, not a
    // malformed listing.
    fake.set_listing_reply(CannedReply(200, "{}"));
    EXPECT_TRUE(client().list_models().empty());
}

TEST_F(GeminiClientTest, ARepeatedPageTokenEndsTheListing) {
    // This one reply answers both requests. The first sends no token and gets "again"; the second
    // sends "again" and gets it back, so the client stops. Without that stop the listing would
    // never end. Models already collected are kept, which is why x appears twice.
    fake.set_listing_reply(CannedReply(200, R"({"models":[{"name":"models/x"}],"nextPageToken":"again"})"));
    EXPECT_EQ(names_of(client().list_models()), (std::vector<std::string>{"models/x", "models/x"}));
    EXPECT_EQ(fake.requests().size(), 2u);
}

TEST_F(GeminiClientTest, MalformedListingsFail) {
    for (const char* body : {"not json", "[1,2]", R"({"models":"gemini"})"}) {
        fake.set_listing_reply(CannedReply(200, body));
        try {
            client().list_models();
            // ADD_FAILURE lets the loop go on to the remaining bodies, where FAIL would leave the
            // test.
            ADD_FAILURE() << body;
        } catch (const GeminiError& e) {
            EXPECT_EQ(e.kind(), Kind::Other) << body;
        }
    }
}

TEST_F(GeminiClientTest, GenerateSendsOneTextAndReturnsTheJoinedTextParts) {
    // The part marked as a thought and the image part are left out, and the other two are joined
    // with nothing between them: "A glass " + "lighthouse".
    fake.set_generate_reply(CannedReply(
        200,
        R"({"candidates":[{"content":{"parts":[{"text":"thinking...","thought":true},{"text":"A glass "},)"
        R"({"inlineData":{"mimeType":"image/png","data":"AAAA"}},{"text":"lighthouse"}],"role":"model"},)"
        R"("finishReason":"STOP","index":0}]})"));
    // The client is a temporary that is gone after this statement, so the model has to work
    // without it.
    const auto model = client().model("gemini-2.5-flash");
    EXPECT_EQ(model->name(), "gemini-2.5-flash");
    EXPECT_EQ(model->generate_content("Write \"one\" prompt\nplease"), "A glass lighthouse");

    const auto request = fake.requests().back();
    EXPECT_EQ(request.target, "/v1beta/models/gemini-2.5-flash:generateContent");
    EXPECT_EQ(request.headers.find("Content-Type")->second, "application/json");
    EXPECT_EQ(nlohmann::json::parse(request.body),
              nlohmann::json::parse(R"({"contents":[{"parts":[{"text":"Write \"one\" prompt\nplease"}]}]})"));
}

TEST_F(GeminiClientTest, AKeyThatCannotTravelInAHeaderIsRefusedAtOnce) {
    try {
        // The constructor itself must throw, because a line break would split the header that
        // carries the key. The message may not repeat the key's text either, hence the search for
        // its first half.
        GeminiClient("abc\ndef", fake.base_url());
        FAIL();
    } catch (const GeminiError& e) {
        EXPECT_EQ(e.kind(), Kind::InvalidArgument);
        EXPECT_EQ(std::string(e.what()).find("abc"), std::string::npos);
    }
}

TEST_F(GeminiClientTest, AKeyEchoedByTheServiceIsMaskedInTheMessage) {
    fake.set_generate_reply(
        FakeGemini::error_reply(400, "INVALID_ARGUMENT", std::string("Bad key ") + FakeGemini::kKey + "."));
    try {
        client().model("gemini-2.5-flash")->generate_content("x");
        FAIL();
    } catch (const GeminiError& e) {
        EXPECT_STREQ(e.what(), "400 INVALID_ARGUMENT. Bad key ***.");
    }
}

struct ReplyCase {
    const char* name;
    CannedReply reply;
    Kind kind;
    std::string message;  ///< the whole message when it ends in "$", else its beginning
};

// Error replies get their kind from the status, and the message is the code, the status name and
// the service's text; 404 and 503 have no kind of their own and end as Other. An HTML error page
// has no such fields, so the reason phrase of the code stands in. Replies with 200 are judged by
// content, and a finish reason such as SAFETY is a failure even when text came along.
const ReplyCase kReplies[] = {
    {"InvalidKey", FakeGemini::error_reply(400, "INVALID_ARGUMENT", "API key not valid. Please pass a valid API key."),
     Kind::InvalidArgument, "400 INVALID_ARGUMENT. API key not valid. Please pass a valid API key.$"},
    {"PermissionDenied", FakeGemini::error_reply(403, "PERMISSION_DENIED", "denied"), Kind::PermissionDenied,
     "403 PERMISSION_DENIED. denied$"},
    {"Quota", FakeGemini::error_reply(429, "RESOURCE_EXHAUSTED", "You exceeded your current quota"),
     Kind::ResourceExhausted, "429 RESOURCE_EXHAUSTED. You exceeded your current quota$"},
    {"Deadline", FakeGemini::error_reply(504, "DEADLINE_EXCEEDED", "Deadline expired"), Kind::DeadlineExceeded,
     "504 DEADLINE_EXCEEDED. Deadline expired$"},
    {"Overloaded", FakeGemini::error_reply(503, "UNAVAILABLE", "The model is overloaded. Please try again later."),
     Kind::Other, "503 UNAVAILABLE. The model is overloaded. Please try again later.$"},
    {"NotFound", FakeGemini::error_reply(404, "NOT_FOUND", "models/x is not found"), Kind::Other,
     "404 NOT_FOUND. models/x is not found$"},
    {"GatewayPageTooManyRequests", CannedReply(429, "<html>busy</html>", "text/html"), Kind::ResourceExhausted,
     "429 Too Many Requests$"},
    {"GatewayPageBadGateway", CannedReply(502, "<html>bad</html>", "text/html"), Kind::Other, "502 Bad Gateway$"},
    {"PromptBlocked", CannedReply(200, R"({"promptFeedback":{"blockReason":"SAFETY","safetyRatings":[]}})"),
     Kind::PromptBlocked, "The prompt was blocked (block reason: SAFETY)$"},
    {"CandidateStopped", CannedReply(200, R"({"candidates":[{"finishReason":"OTHER","index":0}]})"),
     Kind::GenerationStopped, "Generation stopped (finish reason: OTHER)$"},
    {"StoppedForSafetyWithText",
     CannedReply(200, R"({"candidates":[{"content":{"parts":[{"text":"x"}]},"finishReason":"SAFETY"}]})"),
     Kind::GenerationStopped, "Generation stopped (finish reason: SAFETY)$"},
    {"NoCandidates", CannedReply(200, R"({"candidates":[]})"), Kind::Other, "The Gemini reply has no candidates$"},
    {"NoParts", CannedReply(200, R"({"candidates":[{"content":{"role":"model"},"finishReason":"STOP"}]})"),
     Kind::Other, "The Gemini reply has no text$"},
    {"OnlyNonTextParts",
     CannedReply(200, R"({"candidates":[{"content":{"parts":[{"inlineData":{"data":"AA"}}]},"finishReason":"STOP"}]})"),
     Kind::Other, "The Gemini reply has no text$"},
    {"NotJson", CannedReply(200, "<html>", "text/html"), Kind::Other, "The Gemini reply is not a JSON object$"},
    {"Hangs", CannedReply::hanging(), Kind::DeadlineExceeded, "The request to Gemini timed out"},
};

class GeminiReplies : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(GeminiReplies, AreSortedIntoKinds) {
    const auto& c = GetParam();
    FakeGemini fake;
    fake.set_generate_reply(c.reply);
    try {
        GeminiClient(FakeGemini::kKey, fake.base_url(), 250ms).model("gemini-2.5-flash")->generate_content("x");
        FAIL() << "no failure";
    } catch (const GeminiError& e) {
        EXPECT_EQ(e.kind(), c.kind);
        const std::string message = e.what();
        // Cuts off the "$" before comparing, so "502 Bad Gateway$" needs exactly "502 Bad
        // Gateway". The hanging case has no "$" and checks the beginning alone, leaving the rest
        // of its message open.
        if (c.message.ends_with("$")) EXPECT_EQ(message, c.message.substr(0, c.message.size() - 1));
        else EXPECT_TRUE(message.starts_with(c.message)) << message;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GeminiReplies, ::testing::ValuesIn(kReplies),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GeminiClientTransport, ARefusedConnectionIsOther) {
    // Nothing listens on this port, so the connection is refused rather than running into the time
    // limit, and the kind is Other instead of DeadlineExceeded.
    const std::string base = "http://127.0.0.1:" + std::to_string(test::closed_port());
    try {
        GeminiClient("key", base, 1s).list_models();
        FAIL();
    } catch (const GeminiError& e) {
        EXPECT_EQ(e.kind(), Kind::Other);
        EXPECT_TRUE(std::string(e.what()).starts_with("Could not reach Gemini")) << e.what();
    }
}

TEST(GeminiClientTransport, AWrongKeyIsInvalidArgumentAndNoKeyIsPermissionDenied) {
    FakeGemini fake;
    try {
        GeminiClient("wrong-key", fake.base_url(), 1s).list_models();
        FAIL();
    } catch (const GeminiError& e) {
        EXPECT_EQ(e.kind(), Kind::InvalidArgument);
        EXPECT_EQ(e.http_status(), 400);
        EXPECT_EQ(e.status(), "INVALID_ARGUMENT");
    }
    try {
        GeminiClient("", fake.base_url(), 1s).list_models();
        FAIL();
    } catch (const GeminiError& e) {
        EXPECT_EQ(e.kind(), Kind::PermissionDenied);
    }
}

}  // namespace
