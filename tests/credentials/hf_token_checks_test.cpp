/*
 * Checks how a Hugging Face token is judged, using canned hub replies in place of the real
 * service. The account lookup and the model information request are first tested alone, one table
 * row per outcome. The combined check then runs the account lookup first and turns to the model
 * only if that fails. The last tests reload the token through a SettingsStore and hand it to the
 * refresh, which replaces the stored token even when its format is rejected. The hub's recorded
 * requests show what was sent, and what was not.
 */
#include "credentials/api_configuration.h"
#include "config/settings_store.h"

#include "support/core/log_capture.h"
#include "support/core/service_fakes.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

using namespace zorblax;
using test::CannedReply;
using test::FakeHfHub;
using test::ServiceFakes;

namespace {

constexpr const char* kWhoami = "/api/whoami-v2";

struct Outcome {
    bool available;
    std::string error;
    // An empty string and nullopt differ: the first is an account whose name is empty, the second
    // means that no name or confirmation was obtained, as with a 429 on the account lookup.
    std::optional<std::string> user_info;
};

// Compares field by field, so a failing row shows which part of the result differs.
void expect_result(const TokenCheckResult& actual, const Outcome& expected) {
    EXPECT_EQ(actual.available, expected.available);
    EXPECT_EQ(actual.error, expected.error);
    EXPECT_EQ(actual.user_info, expected.user_info);
}

/** A hub reply, a refused connection, or a request the HTTP layer refuses to send. */
struct HubAnswer {
    // Refused and BadAddress work through the endpoint address, so the reply beside them goes
    // unused.
    enum class Way { Reply, Refused, BadAddress } way = Way::Reply;
    CannedReply reply;
};

HubAnswer reply(int status, std::string body = "") { return {HubAnswer::Way::Reply, CannedReply(status, std::move(body))}; }
HubAnswer hangs() { return {HubAnswer::Way::Reply, CannedReply::hanging()}; }
HubAnswer refused() { return {HubAnswer::Way::Refused, {}}; }
HubAnswer bad_address() { return {HubAnswer::Way::BadAddress, {}}; }

/** A hub that never answers is given up on after a fifth of a second. */
void shorten_for_hangs(ServiceSettings& s, std::initializer_list<const HubAnswer*> answers) {
    for (const HubAnswer* answer : answers) {
        // Both limits are shortened, but only for rows with a hanging reply; the others keep the
        // normal limits and cannot time out early on a slow machine.
        if (answer->reply.hang) s.hub_timeout = s.hub_account_timeout = std::chrono::milliseconds(200);
    }
}

ServiceSettings settings_for(const ServiceFakes& fakes, const HubAnswer& answer) {
    ServiceSettings s = fakes.settings();
    shorten_for_hangs(s, {&answer});
    // Only the hub's address is taken from the unreachable settings; the rest still comes from the
    // fakes.
    if (answer.way == HubAnswer::Way::Refused) s.set("HF_ENDPOINT", test::unreachable_settings().address("HF_ENDPOINT"));
    // The address parses as a URL, but its scheme is not HTTP, so the failure arises before a
    // connection is tried.
    if (answer.way == HubAnswer::Way::BadAddress) s.set("HF_ENDPOINT", "gopher://127.0.0.1:1");
    return s;
}

struct SingleCase {
    const char* name;
    HubAnswer answer;
    Outcome expected;
};

// Account lookup, one row per outcome.
const SingleCase kAccountCases[] = {
    {"Named", reply(200, FakeHfHub::whoami_body("ada")), {true, "", "ada"}},
    {"NoName", reply(200, R"({"type":"user"})"), {true, "", "Unknown"}},
    {"EmptyName", reply(200, R"({"type":"user","name":""})"), {true, "", ""}},
    {"NameNotText", reply(200, R"({"name":42})"), {true, "", "Unknown"}},
    {"NotJson", reply(200, "<html>ok</html>"), {true, "", "Unknown"}},
    {"NotAnObject", reply(200, R"(["ada"])"), {true, "", "Unknown"}},
    {"Unauthorized", reply(401, R"({"error":"Invalid credentials in Authorization header"})"),
     {false, "Authentication failed (401)", std::nullopt}},
    {"Forbidden", reply(403), {false, "Permission denied (403)", std::nullopt}},
    {"RateLimited", reply(429), {true, "Rate limited but token appears valid", std::nullopt}},
    {"ServerError", reply(500), {false, "HTTP 500", std::nullopt}},
    {"NotFound", reply(404), {false, "HTTP 404", std::nullopt}},
    {"TimeOut", hangs(), {false, "Request timeout", std::nullopt}},
    {"Refused", refused(), {false, "Connection failed", std::nullopt}},
};

// Model information, one row per outcome.
const SingleCase kModelCases[] = {
    {"Found", reply(200, R"({"id":"stabilityai/stable-diffusion-xl-base-1.0"})"),
     {true, "", "Model access confirmed"}},
    {"Unauthorized", reply(401), {false, "Model access denied (401)", std::nullopt}},
    {"Forbidden", reply(403), {false, "Model access forbidden (403)", std::nullopt}},
    {"RateLimited", reply(429), {false, "Model access failed (HTTP 429)", std::nullopt}},
    {"NotFound", reply(404), {false, "Model access failed (HTTP 404)", std::nullopt}},
    {"TimeOut", hangs(), {false, "Model access timeout", std::nullopt}},
    {"Refused", refused(), {false, "Model access connection failed", std::nullopt}},
};

// Runs the account lookup alone, without the fallback to the model information.
class AccountLookup : public ::testing::TestWithParam<SingleCase> {};

TEST_P(AccountLookup, ReadsTheReply) {
    const auto& c = GetParam();
    ServiceFakes fakes;
    fakes.hub.set_whoami_reply(c.answer.reply);
    APIConfiguration config(settings_for(fakes, c.answer));
    expect_result(config.validate_hf_token_direct_api(FakeHfHub::kToken), c.expected);
    // With the other two ways the request never reaches the fake hub. A hanging reply does count
    // as a Reply, so its row also shows that a timed-out lookup is not sent again.
    if (c.answer.way == HubAnswer::Way::Reply) {
        const auto requests = fakes.hub.requests_to(kWhoami);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].headers.find("Authorization")->second, std::string("Bearer ") + FakeHfHub::kToken);
        // The target is compared whole, so an added query would fail here.
        EXPECT_EQ(requests[0].target, kWhoami);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AccountLookup, ::testing::ValuesIn(kAccountCases),
                         [](const auto& info) { return std::string(info.param.name); });

class ModelInformation : public ::testing::TestWithParam<SingleCase> {};

TEST_P(ModelInformation, ReadsTheReply) {
    const auto& c = GetParam();
    ServiceFakes fakes;
    fakes.hub.set_model_reply(c.answer.reply);
    APIConfiguration config(settings_for(fakes, c.answer));

    expect_result(config.validate_hf_token_model_access(FakeHfHub::kToken), c.expected);
    if (c.answer.way == HubAnswer::Way::Reply) {
        // Counts the requests to all paths, so an account lookup made along the way would fail
        // this too.
        ASSERT_EQ(fakes.hub.requests().size(), 1u);
        // This is the bare model path, without the "expand" query that the provider check adds.
        EXPECT_EQ(fakes.hub.requests()[0].target, FakeHfHub::kModelPath);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ModelInformation, ::testing::ValuesIn(kModelCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HubChecks, FailuresOfTheHttpClientCarryItsText) {
    ServiceFakes fakes;
    APIConfiguration config(settings_for(fakes, bad_address()));
    const auto account = config.validate_hf_token_direct_api(FakeHfHub::kToken);
    EXPECT_FALSE(account.available);
    // The text after the prefix belongs to the HTTP client, so only the prefix is compared. It
    // tells the two lookups apart: "Request error: " for the account, "Model access error: " for
    // the model.
    EXPECT_TRUE(account.error.starts_with("Request error: ")) << account.error;
    const auto model = config.validate_hf_token_model_access(FakeHfHub::kToken);
    EXPECT_TRUE(model.error.starts_with("Model access error: ")) << model.error;
}

TEST(HubChecks, ATokenThatCannotTravelInAHeaderIsNeitherSentNorQuoted) {
    ServiceFakes fakes;
    APIConfiguration config(fakes.settings());
    // Sent as it is, the line break would end the Authorization header and make "X-Injected: yes"
    // a header of its own.
    const std::string token = "hf_abcdefgh\r\nX-Injected: yes";
    const auto result = config.validate_hf_token_direct_api(token);
    // Comparing the whole message shows that no part of the token is in it.
    EXPECT_EQ(result.error, "Request error: a request header contains a control character");
    EXPECT_TRUE(fakes.hub.requests().empty());
}

TEST(HubChecks, TheHubLibraryIsNotAvailable) {
    // No fake hub stands behind these settings; the expected answer is a plain failure that does
    // not depend on a hub's reply.
    APIConfiguration config(ServiceSettings{});
    expect_result(config.validate_hf_token_hub_library(FakeHfHub::kToken),
                  {false, "huggingface_hub library not available", std::nullopt});
}

struct CombinedCase {
    const char* name;
    HubAnswer account;
    HubAnswer model;
    Outcome expected;
    // False when the account lookup already reports the token as available, which includes the
    // rate-limited case.
    bool model_asked;
};

// When both requests fail, the account's failure is reported unless it was a server error and the
// model answered 401 or 403. So 500 then 401 gives "Model access denied (401)", while 503 then 429
// keeps "HTTP 503", and 401 then 401 keeps "Authentication failed (401)".
const CombinedCase kCombined[] = {
    {"AccountFound", reply(200, FakeHfHub::whoami_body("ada")), reply(200), {true, "", "ada"}, false},
    {"AccountRateLimited", reply(429), reply(200), {true, "Rate limited but token appears valid", std::nullopt}, false},
    {"ModelConfirms", reply(401), reply(200), {true, "", "Model access confirmed"}, true},
    {"BothUnauthorized", reply(401), reply(401), {false, "Authentication failed (401)", std::nullopt}, true},
    {"ForbiddenThenTimeOut", reply(403), hangs(), {false, "Permission denied (403)", std::nullopt}, true},
    {"BothTimeOut", hangs(), hangs(), {false, "Request timeout", std::nullopt}, true},
    {"ServerErrorThenNotFound", reply(500), reply(404), {false, "HTTP 500", std::nullopt}, true},
    {"ServerErrorThenUnauthorized", reply(500), reply(401), {false, "Model access denied (401)", std::nullopt}, true},
    {"ServerErrorThenForbidden", reply(502), reply(403), {false, "Model access forbidden (403)", std::nullopt}, true},
    {"ServerErrorThenRateLimited", reply(503), reply(429), {false, "HTTP 503", std::nullopt}, true},
};

class CombinedCheck : public ::testing::TestWithParam<CombinedCase> {};

TEST_P(CombinedCheck, TakesTheFirstSuccessOrTheMostTellingFailure) {
    const auto& c = GetParam();
    ServiceFakes fakes;
    fakes.hub.set_whoami_reply(c.account.reply);
    fakes.hub.set_model_reply(c.model.reply);
    ServiceSettings settings = fakes.settings();
    // Either request may hang, so both answers are looked at before the settings go into the
    // configuration.
    shorten_for_hangs(settings, {&c.account, &c.model});
    APIConfiguration config(settings);
    expect_result(config.validate_hf_token_multiple_methods(FakeHfHub::kToken), c.expected);
    EXPECT_EQ(fakes.hub.requests_to(kWhoami).size(), 1u);
    EXPECT_EQ(fakes.hub.requests_to(FakeHfHub::kModelPath).size(), c.model_asked ? 1u : 0u);
    // A failed account lookup must not be tried again on the path without "-v2".
    EXPECT_TRUE(fakes.hub.requests_to("/api/whoami").empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, CombinedCheck, ::testing::ValuesIn(kCombined),
                         [](const auto& info) { return std::string(info.param.name); });

class TokenRefresh : public ::testing::Test {
protected:
    // A token already set in the environment would win over the .env file these tests write.
    TokenRefresh() { ServiceFakes::clear_keys(env); }
    // The temporary stream closes at the end of the statement, so the text is in the file before a
    // store loads it. A second call would replace the earlier content.
    void write_dotenv(const std::string& text) { std::ofstream(folder() / ".env") << text; }
    std::filesystem::path folder() const { return dir.path().toStdString(); }
    /** The token as the refresh reads it: the settings loaded again, in their order. */
    std::string reloaded_token() {
        // A new store for each call keeps nothing from an earlier load, so a change to the
        // environment or the file shows in the next result. The tests here do not write
        // user/settings.env.
        SettingsStore store(folder() / ".env", folder() / "user" / "settings.env");
        store.load();
        return store.value("HUGGINGFACE_API_TOKEN");
    }

    QTemporaryDir dir;
    test::ScopedEnv env;
    ServiceFakes fakes;
    test::LogCapture log;
};

// The refresh reads the settings in the order the start does: the environment wins
// over .env; the file's token applies once the environment no longer sets one.
TEST_F(TokenRefresh, TheEnvironmentBeatsTheFileOnRefresh) {
    const std::string file_token = "hf_FromTheFile0123456789";
    env.set("HUGGINGFACE_API_TOKEN", FakeHfHub::kToken);
    write_dotenv("HUGGINGFACE_API_TOKEN=" + file_token + "\n");
    APIConfiguration config(fakes.settings(folder()));
    config.initialize_apis();
    ASSERT_EQ(config.hf_token(), FakeHfHub::kToken);

    // The file already holds another token at this point, so a refresh that preferred the file
    // would change the stored one.
    expect_result(config.revalidate_hf_token(reloaded_token()), {true, "", "zorblax-user"});
    EXPECT_EQ(config.hf_token(), FakeHfHub::kToken);
    // The last account request is the refresh's own; the start-up check may have sent earlier
    // ones.
    EXPECT_EQ(fakes.hub.requests_to(kWhoami).back().headers.find("Authorization")->second,
              std::string("Bearer ") + FakeHfHub::kToken);

    env.unset("HUGGINGFACE_API_TOKEN");
    // The hub has to accept the file's token before the refresh presents it.
    fakes.hub.set_accepted_token(file_token);
    expect_result(config.revalidate_hf_token(reloaded_token()), {true, "", "zorblax-user"});
    EXPECT_EQ(config.hf_token(), file_token);
    EXPECT_EQ(fakes.hub.requests_to(kWhoami).back().headers.find("Authorization")->second, "Bearer " + file_token);
    // Covers the start-up check and both refreshes: none of them may log a line.
    EXPECT_TRUE(log.lines().empty());
}

struct RefreshCase {
    const char* name;
    std::string dotenv;
    // The token held after the refresh, kept even though it is rejected.
    std::string expected_token;
    std::string expected_error;
};

// A missing line and an empty value both reach the refresh as an empty token and share one
// message. In the last row the quotes and the carriage return are removed on loading, leaving the
// 8 characters of "hf_short": the prefix is right, so the length is what fails.
const RefreshCase kRefreshCases[] = {
    {"Missing", "GEMINI_MODEL=gemini-2.5-pro\n", "", "HUGGINGFACE_API_TOKEN not found in .env file"},
    {"Empty", "HUGGINGFACE_API_TOKEN=\n", "", "HUGGINGFACE_API_TOKEN not found in .env file"},
    {"WithoutPrefix", "HUGGINGFACE_API_TOKEN=api_abcdefghijk\n", "api_abcdefghijk",
     "Token format appears invalid (should start with 'hf_')"},
    {"TooShort", "HUGGINGFACE_API_TOKEN='hf_short'\r\n", "hf_short", "Token appears too short to be valid"},
};

// TokenRefresh already derives from Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in Test a second time.
class TokenRefreshFormat : public TokenRefresh, public ::testing::WithParamInterface<RefreshCase> {};

TEST_P(TokenRefreshFormat, ReplacesTheTokenAndAsksNoService) {
    const auto& c = GetParam();
    write_dotenv(c.dotenv);
    APIConfiguration config(fakes.settings(folder()));
    // Starts from a well-formed token, so the check below shows that the rejected or empty one
    // really took its place.
    config.set_hf_token(FakeHfHub::kToken);

    expect_result(config.revalidate_hf_token(reloaded_token()), {false, c.expected_error, std::nullopt});
    EXPECT_EQ(config.hf_token(), c.expected_token);
    // The format is judged before a request is made, so a malformed token never leaves the
    // program.
    EXPECT_TRUE(fakes.hub.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, TokenRefreshFormat, ::testing::ValuesIn(kRefreshCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
