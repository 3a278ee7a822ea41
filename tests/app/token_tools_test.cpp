
/*
 * Checks the refresh and debug tools through what the user sees: the indicator's text and colour,
 * the last menu entry, the service list and the message boxes. Refresh reads the token again and
 * replaces the session's verdict, whereas the debug report makes checks of its own and leaves the
 * verdict alone. The token comes from the environment through start() or from .env through
 * write_env(), and the fake hub's reply decides how it is judged. The remaining tests cover the
 * masking of tokens, a start that failed, and the text made from a thrown exception.
 */
#include "token_tools_fixture.h"

using namespace zorblax;
using test::FakeHfHub;
using test::Message;
using test::kHubDown;
using test::kNoToken;
using test::share_of;

namespace {

class TokenToolsTest : public test::TokenToolsFixture {};

}  // namespace

TEST_F(TokenToolsTest, IndicatorsShowTheStartUpVerdictAndTheMenuItsError) {
    start(std::nullopt);
    EXPECT_EQ(indicators()->gemini_status()->text(), "Gemini: \u2713 (2.5-flash)");
    // More than half of the label must have the colour: light green for a valid key, and pink
    // further down for an invalid one.
    EXPECT_GT(share_of(indicators()->gemini_status(), QColor("#90EE90")), 0.5);
    EXPECT_EQ(indicators()->dalle_status()->text(), "DALL-E: \u2713");
    EXPECT_EQ(hf_text(), "StableDiff: \u2717");
    EXPECT_GT(share_of(indicators()->hf_status(), QColor("#FFB6C1")), 0.5);

    QMenu* menu = open_menu();
    ASSERT_NE(menu, nullptr);
    QStringList entries;
    for (const QAction* action : menu->actions()) entries << (action->isSeparator() ? "---" : action->text());
    // The menu cuts the error to its first 30 characters and adds three dots:
    // "HUGGINGFACE_API_TOKEN" is 21 characters and " not foun" another 9.
    EXPECT_EQ(entries, (QStringList{"Refresh Token Status", "Debug Token Validation",
                                    "Test Token with Simple Generation", "---",
                                    "Status: Invalid - HUGGINGFACE_API_TOKEN not foun..."}));
    menu->hide();
}

TEST_F(TokenToolsTest, RefusedTokenShowsTheShortErrorWhole) {
    start("hf_RefusedToken0123456789");
    EXPECT_EQ(hf_text(), "StableDiff: \u2717");
    // "Authentication failed (401)" has 27 characters, below the cut at 30, so it appears whole;
    // the three dots follow all the same.
    EXPECT_EQ(menu_status_entry(), "Status: Invalid - Authentication failed (401)...");
}

TEST_F(TokenToolsTest, RefreshFollowsTheEnvFileWithoutARestart) {
    // Starts without a token in the environment, because one there would win over .env and hide
    // the changes made below.
    start(std::nullopt);
    ASSERT_EQ(service_labels().at(2), service_labels::kStableDiffusionUnavailable);

    write_env(FakeHfHub::kToken);
    choose("Refresh Token Status");
    EXPECT_EQ(hf_text(), "StableDiff: \u2713");
    EXPECT_GT(share_of(indicators()->hf_status(), QColor("#90EE90")), 0.5);
    EXPECT_EQ(service_labels().at(2), service_labels::kStableDiffusion);
    EXPECT_TRUE(gui->session().available(KeyedService::HuggingFace));
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].kind, "info");
    EXPECT_EQ(messages()[0].title, "Token Status");
    EXPECT_EQ(messages()[0].text, "Hugging Face token is valid and ready to use!");
    EXPECT_EQ(menu_status_entry(), "Status: Valid \u2713");

    // Selects the service that is about to become unavailable, so the second refresh also has to
    // move the selection.
    gui->layout().generation_panel()->service_combo()->setCurrentText(service_labels::kStableDiffusion);
    write_env("hf_RevokedToken0123456789");
    choose("Refresh Token Status");
    EXPECT_EQ(hf_text(), "StableDiff: \u2717");
    EXPECT_EQ(service_labels().at(2), service_labels::kStableDiffusionUnavailable);
    EXPECT_EQ(gui->layout().generation_panel()->service_combo()->currentIndex(), 0) << "the choice falls back to Pollinations";
    EXPECT_FALSE(gui->session().available(KeyedService::HuggingFace));
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_EQ(messages()[1].kind, "error");
    EXPECT_EQ(messages()[1].title, "Token Status");
    // The box gives the error in full after an empty line, unlike the shortened menu entry.
    EXPECT_EQ(messages()[1].text, "Hugging Face token validation failed:\n\nAuthentication failed (401)");
    EXPECT_EQ(gui->session().validation()->at(KeyedService::HuggingFace).error, "Authentication failed (401)");
}

// The refresh reads the settings in their order: a token in the environment wins over
// the one in .env, as it does at start.
TEST_F(TokenToolsTest, RefreshKeepsTheEnvironmentsTokenOverTheEnvFile) {
    start(FakeHfHub::kToken);
    // The two sources disagree on purpose: had the refresh taken the token from .env, the
    // indicator would show a cross and the box an error.
    write_env("hf_RevokedToken0123456789");
    choose("Refresh Token Status");
    EXPECT_EQ(hf_text(), "StableDiff: \u2713");
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text, "Hugging Face token is valid and ready to use!");
    EXPECT_EQ(gui->session().engine()->hf_token(), FakeHfHub::kToken);
}

TEST_F(TokenToolsTest, RateLimitedLookupCountsAsValidAndKeepsItsRemark) {
    start(std::nullopt);
    // Set after the start and before the refresh, so the refresh is the first lookup to meet the
    // limit.
    fakes.hub.set_whoami_reply({429, R"({"error":"rate limited"})", "application/json"});
    write_env(FakeHfHub::kToken);
    choose("Refresh Token Status");
    EXPECT_EQ(hf_text(), "StableDiff: \u2713");
    EXPECT_EQ(messages().back().text, "Hugging Face token is valid and ready to use!");
    EXPECT_EQ(menu_status_entry(), "Status: Valid \u2713");
    choose("Debug Token Validation");
    // The remark is stored beside a valid verdict, so a filled error text does not by itself mean
    // the token is invalid. The menu shows just "Valid", and the remark appears only in this last
    // line of the report.
    EXPECT_EQ(report_lines().back(), "Error: Rate limited but token appears valid");
}

TEST_F(TokenToolsTest, DebugReportListsTheThreeChecksAndTheStoredStatus) {
    start(FakeHfHub::kToken);
    choose("Debug Token Validation");
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].kind, "info");
    EXPECT_EQ(messages()[0].title, "Hugging Face Token Debug Info");
    // Compared as a whole, so order, indentation and empty lines count too. The second check
    // reports a missing library even for a valid token, and the third reuses the "User:" label for
    // its confirmation. The last two lines come from the session and not from the three checks.
    const QStringList expected{"Token: ...6789",
                               "Token length: 32",
                               "Starts with 'hf_': True",
                               "",
                               "=== Validation Method Results ===",
                               "1. Direct API: \u2713",
                               "   User: zorblax-user",
                               "2. Hub Library: \u2717",
                               "   Error: huggingface_hub library not available",
                               "3. Model Access: \u2713",
                               "   User: Model access confirmed",
                               "",
                               "=== Current Status ===",
                               "Available: True",
                               "Error: None"};
    EXPECT_EQ(report_lines(), expected);
}

TEST_F(TokenToolsTest, DebugReportRunsFreshChecksButChangesNothing) {
    // Both replies are set before start(), so the stored verdict is a failure with "HTTP 500".
    fakes.hub.set_whoami_reply(kHubDown);
    fakes.hub.set_model_reply(kHubDown);
    start(FakeHfHub::kToken);
    ASSERT_EQ(hf_text(), "StableDiff: \u2717");
    // Only the account lookup recovers, while the model lookup stays at 500. The fresh checks now
    // disagree with each other and with the stored verdict, so the report shows which lines come
    // from where.
    fakes.hub.set_whoami_reply({200, FakeHfHub::whoami_body("zorblax-user"), "application/json"});
    const auto before = gui->session().validation()->at(KeyedService::HuggingFace);

    choose("Debug Token Validation");
    const QStringList lines = report_lines();
    EXPECT_TRUE(lines.contains("1. Direct API: \u2713"));
    EXPECT_TRUE(lines.contains("3. Model Access: \u2717"));
    EXPECT_TRUE(lines.contains("   Error: Model access failed (HTTP 500)"));
    // The direct check has just succeeded, yet these lines still give the start-up result: the
    // report reads the stored status and does not update it.
    EXPECT_EQ(lines.mid(lines.size() - 2), (QStringList{"Available: False", "Error: HTTP 500"}));
    EXPECT_EQ(fakes.hub.requests_to("/api/whoami-v2").size(), 2u) << "start-up and the report";
    EXPECT_EQ(gui->session().validation()->at(KeyedService::HuggingFace).error, before.error);
    EXPECT_EQ(hf_text(), "StableDiff: \u2717");
    EXPECT_FALSE(gui->session().available(KeyedService::HuggingFace));
    EXPECT_EQ(service_labels().at(2), service_labels::kStableDiffusionUnavailable);
}

namespace {

// A token and the first three lines its report must begin with.
struct MaskCase {
    const char* name;
    const char* token;
    const char* first_line;
    const char* length_line;
    const char* prefix_line;
};

// The rows sit on both sides of the limit. "hf_abcdefghijk" has 14 characters and is hidden
// completely as "***"; "hf_01234567abcd" has 15 and shows "abcd". The third row shows that another
// prefix changes only the "Starts with" line and not the masking.
const MaskCase kMasks[] = {
    {"FourteenCharactersHidden", "hf_abcdefghijk", "Token: ...***", "Token length: 14", "Starts with 'hf_': True"},
    {"FifteenShowTheLastFour", "hf_01234567abcd", "Token: ...abcd", "Token length: 15", "Starts with 'hf_': True"},
    {"OtherPrefix", "api_0123456789wxyz", "Token: ...wxyz", "Token length: 18", "Starts with 'hf_': False"},
};

// Takes WithParamInterface and not TestWithParam, which would bring in a second ::testing::Test
// base beside the fixture's.
class DebugMask : public TokenToolsTest, public ::testing::WithParamInterface<MaskCase> {};

}  // namespace

TEST_P(DebugMask, ShowsOnlyTheLastFourOfALongToken) {
    const auto& c = GetParam();
    start(c.token);
    choose("Debug Token Validation");
    const QStringList lines = report_lines();
    // Stops the test before the three lines are indexed if the report is too short.
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], c.first_line);
    EXPECT_EQ(lines[1], c.length_line);
    EXPECT_EQ(lines[2], c.prefix_line);
    EXPECT_FALSE(messages().back().text.contains(QString::fromLatin1(c.token)));
}

INSTANTIATE_TEST_SUITE_P(Cases, DebugMask, ::testing::ValuesIn(kMasks),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TokenToolsTest, WithoutATokenDebugAndTestStopAtOnce) {
    start(std::nullopt);
    choose("Debug Token Validation");
    choose("Test Token with Simple Generation");
    // Two tools and two boxes: the generation test gave its error without first asking its
    // question, and no request went to the inference endpoint.
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_EQ(messages()[0].title, "Debug Info");
    EXPECT_EQ(messages()[0].text, kNoToken);
    EXPECT_EQ(messages()[1].kind, "error");
    EXPECT_EQ(messages()[1].title, "Test Failed");
    EXPECT_EQ(messages()[1].text, kNoToken);
    EXPECT_TRUE(inference.requests().empty());
}
// Uses no fixture, since start() expects a window that comes up with a working engine. The signals
// are emitted on the indicator panel directly, in place of clicks in the menu.
TEST(TokenToolsFailedStart, EachToolReportsTheMissingGenerator) {
    auto app = test::AppHarness::failing("no catalogue");
    ASSERT_TRUE(app->wait_ready());
    ImageGeneratorGUI* gui = app->gui;
    ServiceIndicators* panel = gui->layout().service_indicators();
    emit gui->layout().service_indicators()->hf_menu_requested(QPoint(3, 3));
    ASSERT_NE(panel->open_hf_menu(), nullptr);
    // With no verdict stored there is no error to quote, so the menu falls back to "Unknown
    // error".
    EXPECT_EQ(panel->open_hf_menu()->actions().back()->text(), "Status: Invalid - Unknown error...");
    panel->open_hf_menu()->hide();

    // The boxes are counted right after these three lines with no wait between, so each tool has
    // to report the missing generator before its signal returns.
    emit panel->refresh_token_requested();
    emit panel->debug_token_requested();
    emit panel->test_token_requested();
    const QString missing = "the image generator is not available; please restart the application";
    const auto& m = app->desktop.messages;
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].title, "Error");
    EXPECT_EQ(m[0].text, "Failed to refresh token status: " + missing);
    EXPECT_EQ(m[1].title, "Debug Error");
    EXPECT_EQ(m[1].text, "Failed to debug token validation: " + missing);
    EXPECT_EQ(m[2].title, "Test Error");
    EXPECT_EQ(m[2].text, "Failed to test token: " + missing);
    for (const auto& entry : m) EXPECT_EQ(entry.kind, "error");
    EXPECT_FALSE(gui->busy().operation_running());
    // No verdict ever arrived, so the label still has its question mark and the long service name,
    // not the "StableDiff:" used once a verdict is shown.
    EXPECT_EQ(panel->hf_status()->text(), "Stable Diffusion: ?");
}

// An account whose name is empty keeps it empty: the report then has no "User:" line.
TEST_F(TokenToolsTest, DebugReportOfANamelessAccountHasNoUserLine) {
    fakes.hub.set_whoami_reply({200, R"({"type":"user","name":""})", "application/json"});
    start(FakeHfHub::kToken);
    choose("Debug Token Validation");
    const QStringList lines = report_lines();
    // indexOf gives -1 when the line is missing; the assertion below then stops the test and
    // prints the report.
    const auto direct = lines.indexOf("1. Direct API: \u2713");
    ASSERT_GE(direct, 0) << lines.join('\n').toStdString();
    // The line right after the first check must be the heading of the second, which leaves no room
    // for a "User:" line. value() gives an empty string past the end, so a short report fails here
    // without reading out of range.
    EXPECT_EQ(lines.value(direct + 1), "2. Hub Library: \u2717");
    EXPECT_FALSE(lines.contains("   User: Unknown"));
}

namespace {

// An exception_ptr can hold any thrown type, so a single table carries standard exceptions and a
// plain int.
struct ThrowCase {
    const char* name;
    std::exception_ptr thrown;
    const char* expected;
};

// The first two rows expect the exception's own what() text; for std::bad_alloc that wording
// belongs to the standard library in use. An int has no what(), so the last row expects the fixed
// text.
const ThrowCase kThrows[] = {
    {"StandardFailure", std::make_exception_ptr(std::runtime_error("the settings file cannot be read")),
     "the settings file cannot be read"},
    {"OutOfMemory", std::make_exception_ptr(std::bad_alloc()), "std::bad_alloc"},
    {"SomethingElse", std::make_exception_ptr(42), "an unknown error"},
};

// Needs neither window nor fakes.
class TokenToolChecks : public ::testing::TestWithParam<ThrowCase> {};

}  // namespace

// Whatever a tool's checks throw on the worker comes back as the text for its error box.
TEST_P(TokenToolChecks, ThrowsBecomeTheFailureText) {
    // Builds the error straight from the stored exception, so the conversion is checked without
    // running a worker.
    EXPECT_EQ(TaskError(GetParam().thrown).message(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, TokenToolChecks, ::testing::ValuesIn(kThrows),
                         [](const auto& info) { return std::string(info.param.name); });
