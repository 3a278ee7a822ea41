/*
 * Runs the image engine's OpenAI path end to end against a local fake and checks the image or
 * error, the console lines, the request body and the output folder. Each test prepares the
 * environment and the fake's reply first, then calls engine(), which builds and validates a fresh
 * engine and empties the log, and only then generates. The fixture's fakes, log and temporary
 * folder are what the checks read afterwards. Failures that share one shape sit in a table and run
 * through a single parameterised body.
 */
#include "services/image_generator.h"

#include "services/engine_error.h"
#include "support/core/log_capture.h"
#include "support/core/service_fakes.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zorblax;
using test::CannedReply;
using test::FakeOpenAI;
using test::ServiceFakes;

namespace {

// This and the next constant must stay above kFailures: objects in one source file are initialised
// in order of definition, and the table copies both strings.
const std::string kTimeout =
    "DALL-E Timeout: The service took too long or connection failed. This is often a temporary issue\u2014please try "
    "pressing 'Generate Image' again.";
const std::string kBilling =
    "DALL-E Billing Error: Your account has reached its billing limit or has insufficient credits.\n\n"
    "Please check your OpenAI billing settings at: https://platform.openai.com/account/billing";

// QByteArray carries its own length, so zero bytes inside PNG data survive the conversion. For
// example, "hello" becomes "aGVsbG8=".
std::string base64(const std::string& bytes) {
    return QByteArray::fromStdString(bytes).toBase64().toStdString();
}

/** The engine with only an OpenAI key, validated against the fake. */
class DalleTest : public ::testing::Test {
protected:
    // The keys are cleared before the OpenAI one is set; the other way round would remove it
    // again. Tests that need a different key change env before they call engine().
    DalleTest() {
        ServiceFakes::clear_keys(env);
        env.set("OPENAI_API_KEY", FakeOpenAI::kKey);
    }

    // Builds the engine from the fakes' settings, after adjust has had its chance to change them;
    // the default adjust is empty, and calling an empty std::function would throw. The fixture
    // owns the result, so a second call destroys the engine that an earlier reference points to.
    ImageGenerator& engine(const std::function<void(ServiceSettings&)>& adjust = {}) {
        ServiceSettings settings = fakes.settings();
        if (adjust) adjust(settings);
        EngineOptions options;
        options.settings = settings;
        // A fixed time lets a test ask for the file name after saving and still get the one that
        // was used.
        options.clock = std::make_shared<FixedClock>(std::chrono::system_clock::from_time_t(1741944605));
        options.output_dir = out.path().toStdString();
        engine_ = std::make_unique<ImageGenerator>(options);
        status_ = engine_->api_config().initialize_apis();
        // Drops what start-up wrote, so the tests can compare the complete log with the lines of
        // one generation. The requests recorded by the fake are not cleared, which is why most
        // checks filter them by path.
        log.clear();
        return *engine_;
    }

    ValidationStatus status_;

    // Directory order is unspecified, so comparing the result with a list is reliable only while
    // at most one file is expected, as in these tests.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(out.path().toStdString())) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    void expect_no_secret() const {
        EXPECT_EQ(log.text().find(FakeOpenAI::kKey), std::string::npos);
        for (const auto& line : fakes.request_lines()) EXPECT_EQ(line.find(FakeOpenAI::kKey), std::string::npos);
    }

    // Members are destroyed in reverse order, so the engine declared last goes first, while the
    // log, the folder, the fakes and the environment still exist.
    test::ScopedEnv env;
    ServiceFakes fakes;
    QTemporaryDir out;
    test::LogCapture log;
    std::unique_ptr<ImageGenerator> engine_;
};

TEST_F(DalleTest, SavesTheImageFromTheAddressThroughTheDownloadStep) {
    auto& e = engine();
    const auto image = e.generate_complete_image("a glass lighthouse", "custom", "dalle", "png");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(8, 8));

    const std::string name = e.generate_timestamp_filename("custom", "png");
    EXPECT_EQ(files(), std::vector<std::string>{name});
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"FINAL PROMPT: a glass lighthouse", "SERVICE: DALLE",
                                                     "MODEL: dall-e-3", "SAVED AS: " + name, ""}));
    EXPECT_EQ(fakes.openai.requests_to("/files/generated.png").size(), 1u);
    // The body is compared as text, so field order and spacing count as well as the values.
    EXPECT_EQ(fakes.openai.requests_to("/v1/images/generations").back().body,
              R"({"model":"dall-e-3","prompt":"a glass lighthouse","size":"1024x1024","quality":"standard","n":1})");
    expect_no_secret();
}

// Here the reply carries the picture itself as base64. The 5 by 4 size differs from the 8 by 8 of
// the download test, which shows that the inline bytes were decoded. The request has no quality
// field for this model.
TEST_F(DalleTest, AnotherModelGetsNoQualityAndAnInlineImageIsSavedTheSameWay) {
    fakes.openai.set_image_reply(CannedReply(200, FakeOpenAI::image_body("b64_json", base64(test::png_bytes(5, 4)))));
    auto& e = engine([](ServiceSettings& s) { s.set("OPENAI_IMAGE_MODEL", "gpt-image-1"); });
    const auto image = e.generate_complete_image("a fox", "zorblax", "dalle", "jpg");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(5, 4));

    const std::string name = e.generate_timestamp_filename("zorblax", "jpg");
    EXPECT_EQ(files(), std::vector<std::string>{name});
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"FINAL PROMPT: a fox", "SERVICE: DALLE", "MODEL: gpt-image-1",
                                                     "SAVED AS: " + name, ""}));
    EXPECT_EQ(fakes.openai.requests_to("/v1/images/generations").back().body,
              R"({"model":"gpt-image-1","prompt":"a fox","size":"1024x1024","n":1})");
}

TEST_F(DalleTest, WithoutAKeyTheGuardRefusesWithoutAsking) {
    // The constructor has already set a key, so it has to go before engine() reads the
    // environment.
    env.unset("OPENAI_API_KEY");
    auto& e = engine();
    try {
        e.generate_image_with_dalle("a fox");
        FAIL();
    } catch (const EngineError& error) {
        EXPECT_STREQ(error.what(), "DALL-E Error: OPENAI_API_KEY is missing or client failed to initialize.");
    }
    // No path filter here: without a key, neither validation nor generation may contact the fake.
    EXPECT_TRUE(fakes.openai.requests().empty());
    EXPECT_TRUE(log.lines().empty());
}

// A failed validation marks the service unavailable but does not block generation. The request
// still goes out once, and the 401 from the service is what the caller sees.
TEST_F(DalleTest, AKeyThatFailedItsStartUpTestStillPassesTheGuard) {
    env.set("OPENAI_API_KEY", "sk-revoked");
    auto& e = engine();
    EXPECT_FALSE(status_.at(KeyedService::OpenAI).available);
    try {
        e.generate_image_with_dalle("a fox");
        FAIL();
    } catch (const EngineError& error) {
        EXPECT_TRUE(std::string(error.what()).starts_with("DALL-E API Error: Error code: 401 - ")) << error.what();
    }
    EXPECT_EQ(fakes.openai.requests_to("/v1/images/generations").size(), 1u);
}

// An entry with neither an address nor inline data is not an error: the result is empty, nothing
// is thrown, and the log stops after the model line with no "SAVED AS".
TEST_F(DalleTest, AFirstEntryWithoutAnAddressGivesNoImageAndNoFile) {
    fakes.openai.set_image_reply(CannedReply(200, R"({"created":1,"data":[{"revised_prompt":"x"}]})"));
    auto& e = engine();
    EXPECT_FALSE(e.generate_complete_image("a fox", "custom", "dalle", "png"));
    EXPECT_TRUE(files().empty());
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"FINAL PROMPT: a fox", "SERVICE: DALLE", "MODEL: dall-e-3"}));
}

struct FailureCase {
    // Becomes the last part of the test's name, so it must be unique in the table and use only
    // characters GoogleTest accepts there.
    const char* name;
    CannedReply reply;
    std::string message;  ///< the message, or its beginning where the rest is the image library's text
    std::string console;  ///< empty: the same as the message
    // When true, the engine is pointed at an unreachable address and the reply above is not used.
    bool refused = false;
    bool exact = true;  ///< false: the message and line go on with the image library's text
    int tries = 1;      ///< a network failure is tried three more times
};

// Rows are filled by position, so two trailing values mean refused and exact. Billing failures are
// told apart by their error code rather than by status: both a 429 and a 400 lead to kBilling,
// while another 400 keeps the general API message. Replies of the wrong shape have different
// wording for the exception and the console, so those rows give both.
const FailureCase kFailures[] = {
    {"Unauthorized",
     FakeOpenAI::error_reply(401, "Incorrect API key provided: sk-ab***wxyz.", "invalid_request_error",
                             "invalid_api_key"),
     "DALL-E API Error: Error code: 401 - Incorrect API key provided: sk-ab***wxyz. (type: invalid_request_error, "
     "code: invalid_api_key)",
     ""},
    {"InsufficientQuota",
     FakeOpenAI::error_reply(429, "You exceeded your current quota, please check your plan and billing details.",
                             "insufficient_quota", "insufficient_quota"),
     kBilling, ""},
    {"BillingHardLimit",
     FakeOpenAI::error_reply(400, "Billing hard limit has been reached", "invalid_request_error",
                             "billing_hard_limit_reached"),
     kBilling, ""},
    {"ContentPolicy",
     FakeOpenAI::error_reply(400, "Your request was rejected as a result of our safety system.",
                             "invalid_request_error", "content_policy_violation"),
     "DALL-E API Error: Error code: 400 - Your request was rejected as a result of our safety system. (type: "
     "invalid_request_error, code: content_policy_violation)",
     ""},
    {"ModelRemoved", CannedReply(404, "<html>gone</html>", "text/html"),
     "DALL-E API Error: Error code: 404 - <html>gone</html>", ""},
    {"TimeOut", CannedReply::hanging(), kTimeout, "", false, true, 4},
    {"Refused", CannedReply(), kTimeout, "", true, true, 4},
    {"NotJson", CannedReply(200, "<html>", "text/html"), "Unknown DALL-E error: The reply is not a JSON object",
     "Error generating image with DALL-E: The reply is not a JSON object"},
    {"NoImageList", CannedReply(200, R"({"created":1})"), "Unknown DALL-E error: The reply has no image list",
     "Error generating image with DALL-E: The reply has no image list"},
    {"EmptyImageList", CannedReply(200, R"({"created":1,"data":[]})"),
     "Unknown DALL-E error: the reply contains no image",
     "Error generating image with DALL-E: the reply contains no image"},
    {"AddressNotOnTheWeb", CannedReply(200, FakeOpenAI::image_body("url", "file:///etc/passwd")),
     "Unknown DALL-E error: the image address is not a web address",
     "Error generating image with DALL-E: the image address is not a web address"},
    {"InlineImageNotBase64", CannedReply(200, FakeOpenAI::image_body("b64_json", "not base64!")),
     "Unknown DALL-E error: the inline image is not valid base64",
     "Error generating image with DALL-E: the inline image is not valid base64"},
    {"InlineImageNotAnImage", CannedReply(200, FakeOpenAI::image_body("b64_json", base64("hello"))),
     "Error downloading image: cannot identify image file", "Error downloading: cannot identify image file", false,
     false},
};

// DalleTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class DalleFailures : public DalleTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DalleFailures, GiveTheirMessageAndConsoleLineAndLeaveNoFile) {
    const auto& c = GetParam();
    fakes.openai.set_image_reply(c.reply);
    auto& e = engine([&](ServiceSettings& s) {
        if (c.refused) s.set("OPENAI_BASE_URL", test::unreachable_settings().address("OPENAI_BASE_URL"));
        if (c.reply.hang) s.openai_timeout = std::chrono::milliseconds(200);  // each of the tries gives up after a fifth of a second
    });
    try {
        e.generate_complete_image("a fox", "custom", "dalle", "png");
        FAIL() << "no failure";
    } catch (const EngineError& error) {
        const std::string message = error.what();
        // For inexact rows only the beginning is compared; substr stops at the end of a shorter
        // message, which then simply fails to match.
        EXPECT_EQ(c.exact ? message : message.substr(0, c.message.size()), c.message);
    }
    // Each try writes its lines; the lines between tries say when the next one goes.
    std::vector<std::string> lines = log.lines();
    // The retry notices are counted and removed first, so that the remaining lines fall into
    // pairs.
    const auto retry_lines = std::erase_if(lines, [](const std::string& l) { return l.starts_with("Trying dalle again"); });
    EXPECT_EQ(retry_lines, static_cast<std::size_t>(c.tries - 1));
    // Two opening lines, then a model line and an error line for each try: 4 lines for one try, 10
    // for four. It is an ASSERT because the loop below reads lines[at + 1] and needs an even
    // count.
    ASSERT_EQ(lines.size(), 2u + 2u * static_cast<std::size_t>(c.tries)) << log.text();
    const std::string console = c.console.empty() ? c.message : c.console;
    for (std::size_t at = 2; at < lines.size(); at += 2) {
        EXPECT_EQ(lines[at], "MODEL: dall-e-3");
        EXPECT_EQ(c.exact ? lines[at + 1] : lines[at + 1].substr(0, console.size()), console);
    }
    EXPECT_TRUE(files().empty());
    expect_no_secret();
}

/** A failing gateway answers with a large HTML page: the message carries its text, not
 *  its markup, cut to a readable length; the console keeps the whole page. */
TEST_F(DalleTest, HugeHtmlErrorPageIsCutToReadableTextAndLoggedWhole) {
    // Each piece tests one part of the clean-up: style and script contents, a tag inside a script
    // string, an entity, repeated spaces, a line break and inline tags.
    std::string page = "<!DOCTYPE html><html><head><title>Bad gateway</title><style>body{color:red}</style>"
                       "<script>var x = '<b>';</script></head><body><h1>502 Bad &amp; Gateway</h1>";
    while (page.size() < 44 * 1024) page += "<p>The upstream   service\n is <i>not</i> answering.</p>";
    page += "<p>THE-END</p></body></html>";
    fakes.openai.set_image_reply(CannedReply(502, page, "text/html"));
    auto& e = engine();
    std::string message;
    try {
        e.generate_complete_image("a fox", "custom", "dalle", "png");
        FAIL() << "no failure";
    } catch (const EngineError& error) {
        message = error.what();
    }
    const std::string head = "DALL-E API Error: Error code: 502 - ";
    ASSERT_TRUE(message.starts_with(head)) << message.substr(0, 200);
    // Leaves room for 500 bytes of page text and the three dots.
    EXPECT_LE(message.size(), head.size() + 503);
    EXPECT_TRUE(message.ends_with("...")) << message;
    EXPECT_EQ(message.find('<'), std::string::npos) << message;
    EXPECT_EQ(message.find("color:red"), std::string::npos) << message;
    EXPECT_EQ(message.find("\n"), std::string::npos) << message;
    // The title and heading run together with single spaces, &amp; is decoded, and nothing from
    // the style or script stands between them.
    EXPECT_TRUE(message.substr(head.size()).starts_with("Bad gateway 502 Bad & Gateway The upstream service is not "
                                                       "answering."))
        << message;
    EXPECT_NE(log.text().find(page), std::string::npos) << "the whole page is not in the console";
    EXPECT_TRUE(files().empty());
}

// The lambda names each case after its row instead of its index, so a failure reads ".../TimeOut"
// and rows can be reordered without renaming tests.
INSTANTIATE_TEST_SUITE_P(Cases, DalleFailures, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
