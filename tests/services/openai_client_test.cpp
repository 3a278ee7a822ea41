#include "clients/openai_client.h"

#include "support/core/fake_openai.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zorblax;
using namespace std::chrono_literals;
using test::CannedReply;
using test::FakeOpenAI;
using Kind = OpenAIError::Kind;

namespace {

class OpenAIClientTest : public ::testing::Test {
protected:
    // Builds a new client on each call, so tests share the fake and its recorded requests but no
    // client state. The key defaults to the one the fake accepts; passing another provokes a 401.
    OpenAIClient client(const std::string& key = FakeOpenAI::kKey) const {
        return OpenAIClient(key, fake.base_url(), 1s);
    }
    FakeOpenAI fake;
};

TEST_F(OpenAIClientTest, ListsModelIdsWithTheKeyOnlyInTheAuthorizationHeader) {
    EXPECT_EQ(client().list_models(), (std::vector<std::string>{"dall-e-3", "gpt-image-1"}));
    const auto request = fake.requests().back();
    // An exact match on the target also rules out a key passed as a query parameter.
    EXPECT_EQ(request.target, "/v1/models");
    EXPECT_EQ(request.headers.find("Authorization")->second, std::string("Bearer ") + FakeOpenAI::kKey);
}

TEST_F(OpenAIClientTest, AWrongKeyIsAnAuthenticationFailureCarryingTheCode) {
    try {
        client("sk-wrong").list_models();
        FAIL();
    } catch (const OpenAIError& e) {
        EXPECT_EQ(e.kind(), Kind::Authentication);
        EXPECT_TRUE(e.is_api_error());
        EXPECT_EQ(e.http_status(), 401);
        EXPECT_EQ(e.code(), "invalid_api_key");
        // The general form is status, the service's message, then type and code in brackets. The
        // key fragment in the text is already shortened with asterisks.
        EXPECT_EQ(std::string(e.what()),
                  "Error code: 401 - Incorrect API key provided: sk-ab***wxyz. You can find your API key at "
                  "https://platform.openai.com/account/api-keys. (type: invalid_request_error, code: "
                  "invalid_api_key)");
    }
}

TEST_F(OpenAIClientTest, ImageRequestCarriesExactlyTheGivenFields) {
    const auto images = client().generate_image("dall-e-3", "a \"glass\" lighthouse", "1024x1024", "standard", 1);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].url, fake.image_url());
    EXPECT_FALSE(images[0].b64_json);

    const auto request = fake.requests_to("/v1/images/generations").back();
    EXPECT_EQ(request.method, "POST");
    // Compared as text, not as parsed JSON, so field order and the escaping of the quotes in the
    // prompt are fixed too.
    EXPECT_EQ(request.body,
              R"({"model":"dall-e-3","prompt":"a \"glass\" lighthouse","size":"1024x1024","quality":"standard","n":1})");

    // Without a quality the field must be left out altogether, not sent as null or as an empty
    // string.
    client().generate_image("gpt-image-1", "p", "1024x1024", std::nullopt, 1);
    EXPECT_EQ(fake.requests_to("/v1/images/generations").back().body,
              R"({"model":"gpt-image-1","prompt":"p","size":"1024x1024","n":1})");
}

// An image arrives either as a link or as base64 text. The field that was not supplied stays
// empty, and the base64 is passed on undecoded.
TEST_F(OpenAIClientTest, ReadsInlineImages) {
    fake.set_image_reply(CannedReply(200, FakeOpenAI::image_body("b64_json", "iVBORw0KGgo=")));
    const auto images = client().generate_image("gpt-image-1", "p", "1024x1024", std::nullopt, 1);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_FALSE(images[0].url);
    EXPECT_EQ(images[0].b64_json, "iVBORw0KGgo=");
}

// The service's own message may quote the key, and that message ends up in what(). The client must
// replace the whole key with *** before building the exception.
TEST_F(OpenAIClientTest, AKeyEchoedByTheServiceIsMaskedInTheMessage) {
    fake.set_image_reply(FakeOpenAI::error_reply(400, std::string("Bad key ") + FakeOpenAI::kKey, "invalid_request_error", "x"));
    try {
        client().generate_image("dall-e-3", "p", "1024x1024", "standard", 1);
        FAIL();
    } catch (const OpenAIError& e) {
        EXPECT_EQ(std::string(e.what()).find(FakeOpenAI::kKey), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("Bad key ***"), std::string::npos) << e.what();
    }
}

struct FailureCase {
    const char* name;
    CannedReply reply;
    Kind kind;
    // Zero when the failure is not an API error, even if a reply with status 200 did arrive.
    long status;
    // Empty when the service gave no code; the message then says "code: none" if the error was
    // structured JSON.
    std::string code;
    std::string message;
};

const FailureCase kFailures[] = {
    {"Quota",
     FakeOpenAI::error_reply(429, "You exceeded your current quota, please check your plan and billing details.",
                             "insufficient_quota", "insufficient_quota"),
     Kind::Api, 429, "insufficient_quota",
     "Error code: 429 - You exceeded your current quota, please check your plan and billing details. (type: "
     "insufficient_quota, code: insufficient_quota)"},
    {"BillingLimit",
     FakeOpenAI::error_reply(400, "Billing hard limit has been reached", "invalid_request_error",
                             "billing_hard_limit_reached"),
     Kind::Api, 400, "billing_hard_limit_reached",
     "Error code: 400 - Billing hard limit has been reached (type: invalid_request_error, code: "
     "billing_hard_limit_reached)"},
    {"ErrorWithoutCode", CannedReply(500, R"({"error":{"message":"The server had an error","type":"server_error","param":null,"code":null}})"),
     Kind::Api, 500, "", "Error code: 500 - The server had an error (type: server_error, code: none)"},
    {"NotJsonErrorPage", CannedReply(502, "<html>Bad gateway</html>", "text/html"), Kind::Api, 502, "",
     "Error code: 502 - <html>Bad gateway</html>"},
    {"EmptyErrorBody", CannedReply(503, "", "text/plain"), Kind::Api, 503, "", "Error code: 503 - Service Unavailable"},
    {"NotJson", CannedReply(200, "not json", "text/plain"), Kind::Other, 0, "", "The reply is not a JSON object"},
    {"NoData", CannedReply(200, R"({"created":1})"), Kind::Other, 0, "", "The reply has no image list"},
    {"Hangs", CannedReply::hanging(), Kind::Timeout, 0, "", "Request timed out. (no data received for 250 ms)"},
};

class OpenAIImageFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(OpenAIImageFailures, AreClassified) {
    const auto& c = GetParam();
    FakeOpenAI fake;
    fake.set_image_reply(c.reply);
    try {
        OpenAIClient(FakeOpenAI::kKey, fake.base_url(), 250ms).generate_image("dall-e-3", "p", "1024x1024", "standard", 1);
        FAIL() << "no failure";
    } catch (const OpenAIError& e) {
        EXPECT_EQ(e.kind(), c.kind);
        EXPECT_EQ(e.http_status(), c.status);
        EXPECT_EQ(e.code(), c.code);
        EXPECT_EQ(std::string(e.what()), c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenAIImageFailures, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OpenAIClientTransport, ARefusedConnectionIsAConnectionFailure) {
    const std::string base = "http://127.0.0.1:" + std::to_string(test::closed_port()) + "/v1";
    try {
        OpenAIClient("sk-x", base, 1s).list_models();
        FAIL();
    } catch (const OpenAIError& e) {
        EXPECT_EQ(e.kind(), Kind::Connection);
        EXPECT_FALSE(e.is_api_error());
        // Just the start of the message is compared, leaving the detail after it free to vary.
        EXPECT_TRUE(std::string(e.what()).starts_with("Connection error.")) << e.what();
    }
}

TEST(OpenAIClientTransport, AKeyThatCannotTravelInAHeaderIsRefusedAtOnce) {
    try {
        // The line break would end the Authorization header and begin a second one. The
        // constructor itself must throw, as no request is made here, and the message must not
        // repeat the key.
        OpenAIClient("sk-abc\r\nX-Injected: 1", "http://127.0.0.1:1/v1");
        FAIL();
    } catch (const OpenAIError& e) {
        EXPECT_EQ(e.kind(), Kind::Other);
        EXPECT_EQ(std::string(e.what()).find("sk-abc"), std::string::npos);
    }
}

}  // namespace
