#include "app/image_generator_gui.h"
#include "app/service_choice.h"
#include "ui/generation_panel.h"
#include "ui/service_indicators.h"

#include "support/core/fake_hf_inference.h"
#include "support/core/log_capture.h"
#include "support/core/service_fakes.h"
#include "support/ui/app_harness.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <fstream>

using namespace zorblax;
using test::CannedReply;
using test::FakeHfHub;
using test::FakeHfInference;
using test::HfReply;
using test::ServiceFakes;

namespace {

using Message = test::RecordingDesktop::Entry;

const QString kQuestion =
    "This will attempt to generate a simple test image using your Hugging Face token.\n\n"
    "This will use some of your quota but will definitively test if your token works.\n\n"
    "Continue with the test?";
const QString kNoToken = "No Hugging Face token found in .env file";
const CannedReply kHubDown{500, "{}", "application/json"};

std::string png() {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

double share_of(QLabel* label, const QColor& colour) {
    const QImage image = label->grab().toImage();
    int matching = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) matching += QColor(image.pixel(x, y)) == colour ? 1 : 0;
    return double(matching) / (image.width() * image.height());
}

class TokenToolsTest : public ::testing::Test {
protected:
    /** Starts the window with valid Gemini and OpenAI keys and this Hugging Face token. */
    void start(std::optional<std::string> hf_token) {
        ServiceFakes::set_valid_keys(env);
        env.assign("HUGGINGFACE_API_TOKEN", hf_token);
        EngineOptions options;
        options.settings = fakes.settings(dir.path().toStdString());
        options.settings.hf_inference_base_url = inference.base_url();
        options.output_dir = dir.path().toStdString();
        app = std::make_unique<test::AppHarness>(options);
        ASSERT_TRUE(app->wait_ready());
        gui = app->gui;
        ASSERT_TRUE(QTest::qWaitFor([&] { return indicators()->gemini_status()->text() != "Gemini: ?"; }, 5000));
    }

    ServiceIndicators* indicators() const { return gui->service_indicators(); }
    QString hf_text() const { return indicators()->hf_status()->text(); }

    /** Right-clicks the Stable Diffusion indicator; the menu that opened. */
    QMenu* open_menu() {
        QLabel* label = indicators()->hf_status();
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(4, 4), label->mapToGlobal(QPoint(4, 4)));
        QApplication::sendEvent(label, &event);
        return indicators()->open_hf_menu();
    }
    QString menu_status_entry() {
        QMenu* menu = open_menu();
        const QString text = menu ? menu->actions().back()->text() : QString("no menu");
        if (menu) menu->hide();
        return text;
    }
    /** Picks the entry in a freshly opened menu, as the user does. */
    void choose(const QString& entry) {
        QMenu* menu = open_menu();
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions()) {
            if (action->text() == entry) {
                action->trigger();
                menu->hide();
                return;
            }
        }
        FAIL() << "no menu entry " << entry.toStdString();
    }

    void write_env(const std::string& token) {
        std::ofstream(dir.filePath(".env").toStdString()) << "HUGGINGFACE_API_TOKEN=" << token << "\n";
    }
    QStringList service_labels() const {
        QStringList labels;
        for (int i = 0; i < gui->service_combo()->count(); ++i) labels << gui->service_combo()->itemText(i);
        return labels;
    }
    std::vector<Message>& messages() { return app->desktop.messages; }
    QStringList report_lines() {
        return messages().empty() ? QStringList() : messages().back().text.split(QLatin1Char('\n'));
    }

    test::LogCapture log;
    test::ScopedEnv env;
    QTemporaryDir dir;
    ServiceFakes fakes;
    FakeHfInference inference;
    std::unique_ptr<test::AppHarness> app;
    ImageGeneratorGUI* gui = nullptr;
};

}  // namespace

TEST_F(TokenToolsTest, IndicatorsShowTheStartUpVerdictAndTheMenuItsError) {
    start(std::nullopt);
    EXPECT_EQ(indicators()->gemini_status()->text(), "Gemini: \u2713 (2.5-flash)");
    EXPECT_GT(share_of(indicators()->gemini_status(), QColor("#90EE90")), 0.5);
    EXPECT_EQ(indicators()->dalle_status()->text(), "DALL-E: \u2713");
    EXPECT_EQ(hf_text(), "StableDiff: \u2717");
    EXPECT_GT(share_of(indicators()->hf_status(), QColor("#FFB6C1")), 0.5);

    QMenu* menu = open_menu();
    ASSERT_NE(menu, nullptr);
    QStringList entries;
    for (const QAction* action : menu->actions()) entries << (action->isSeparator() ? "---" : action->text());
    EXPECT_EQ(entries, (QStringList{"Refresh Token Status", "Debug Token Validation",
                                    "Test Token with Simple Generation", "---",
                                    "Status: Invalid - HUGGINGFACE_API_TOKEN not foun..."}));
    menu->hide();
}

TEST_F(TokenToolsTest, RefusedTokenShowsTheShortErrorWhole) {
    start("hf_RefusedToken0123456789");
    EXPECT_EQ(hf_text(), "StableDiff: \u2717");
    EXPECT_EQ(menu_status_entry(), "Status: Invalid - Authentication failed (401)...");
}

TEST_F(TokenToolsTest, RefreshFollowsTheEnvFileWithoutARestart) {
    start(std::nullopt);
    ASSERT_EQ(service_labels().back(), service_choice::kStableDiffusionUnavailable);

    write_env(FakeHfHub::kToken);
    choose("Refresh Token Status");
    EXPECT_EQ(hf_text(), "StableDiff: \u2713");
    EXPECT_GT(share_of(indicators()->hf_status(), QColor("#90EE90")), 0.5);
    EXPECT_EQ(service_labels().back(), service_choice::kStableDiffusion);
    EXPECT_TRUE(gui->hf_permanently_available());
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].kind, "info");
    EXPECT_EQ(messages()[0].title, "Token Status");
    EXPECT_EQ(messages()[0].text, "Hugging Face token is valid and ready to use!");
    EXPECT_EQ(menu_status_entry(), "Status: Valid \u2713");

    gui->service_combo()->setCurrentText(service_choice::kStableDiffusion);
    write_env("hf_RevokedToken0123456789");
    choose("Refresh Token Status");
    EXPECT_EQ(hf_text(), "StableDiff: \u2717");
    EXPECT_EQ(service_labels().back(), service_choice::kStableDiffusionUnavailable);
    EXPECT_EQ(gui->service_combo()->currentIndex(), 0) << "the choice falls back to Pollinations";
    EXPECT_FALSE(gui->hf_permanently_available());
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_EQ(messages()[1].kind, "error");
    EXPECT_EQ(messages()[1].title, "Token Status");
    EXPECT_EQ(messages()[1].text, "Hugging Face token validation failed:\n\nAuthentication failed (401)");
    EXPECT_EQ(gui->validation_status()->huggingface.error, "Authentication failed (401)");
}

TEST_F(TokenToolsTest, RateLimitedLookupCountsAsValidAndKeepsItsRemark) {
    start(std::nullopt);
    fakes.hub.set_whoami_reply({429, R"({"error":"rate limited"})", "application/json"});
    write_env(FakeHfHub::kToken);
    choose("Refresh Token Status");
    EXPECT_EQ(hf_text(), "StableDiff: \u2713");
    EXPECT_EQ(messages().back().text, "Hugging Face token is valid and ready to use!");
    EXPECT_EQ(menu_status_entry(), "Status: Valid \u2713");
    choose("Debug Token Validation");
    EXPECT_EQ(report_lines().back(), "Error: Rate limited but token appears valid");
}

TEST_F(TokenToolsTest, DebugReportListsTheThreeChecksAndTheStoredStatus) {
    start(FakeHfHub::kToken);
    choose("Debug Token Validation");
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].kind, "info");
    EXPECT_EQ(messages()[0].title, "Hugging Face Token Debug Info");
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
    fakes.hub.set_whoami_reply(kHubDown);
    fakes.hub.set_model_reply(kHubDown);
    start(FakeHfHub::kToken);
    ASSERT_EQ(hf_text(), "StableDiff: \u2717");
    fakes.hub.set_whoami_reply({200, FakeHfHub::whoami_body("zorblax-user"), "application/json"});
    const auto before = gui->validation_status()->huggingface;

    choose("Debug Token Validation");
    const QStringList lines = report_lines();
    EXPECT_TRUE(lines.contains("1. Direct API: \u2713"));
    EXPECT_TRUE(lines.contains("3. Model Access: \u2717"));
    EXPECT_TRUE(lines.contains("   Error: Model access failed (HTTP 500)"));
    EXPECT_EQ(lines.mid(lines.size() - 2), (QStringList{"Available: False", "Error: HTTP 500"}));
    EXPECT_EQ(fakes.hub.requests_to("/api/whoami-v2").size(), 2u) << "start-up and the report";
    EXPECT_EQ(gui->validation_status()->huggingface.error, before.error);
    EXPECT_EQ(hf_text(), "StableDiff: \u2717");
    EXPECT_FALSE(gui->hf_permanently_available());
    EXPECT_EQ(service_labels().back(), service_choice::kStableDiffusionUnavailable);
}

namespace {

struct MaskCase {
    const char* name;
    const char* token;
    const char* first_line;
    const char* length_line;
    const char* prefix_line;
};

const MaskCase kMasks[] = {
    {"FourteenCharactersHidden", "hf_abcdefghijk", "Token: ...***", "Token length: 14", "Starts with 'hf_': True"},
    {"FifteenShowTheLastFour", "hf_01234567abcd", "Token: ...abcd", "Token length: 15", "Starts with 'hf_': True"},
    {"OtherPrefix", "api_0123456789wxyz", "Token: ...wxyz", "Token length: 18", "Starts with 'hf_': False"},
};

class DebugMask : public TokenToolsTest, public ::testing::WithParamInterface<MaskCase> {};

}  // namespace

TEST_P(DebugMask, ShowsOnlyTheLastFourOfALongToken) {
    const auto& c = GetParam();
    start(c.token);
    choose("Debug Token Validation");
    const QStringList lines = report_lines();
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
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_EQ(messages()[0].title, "Debug Info");
    EXPECT_EQ(messages()[0].text, kNoToken);
    EXPECT_EQ(messages()[1].kind, "error");
    EXPECT_EQ(messages()[1].title, "Test Failed");
    EXPECT_EQ(messages()[1].text, kNoToken);
    EXPECT_TRUE(inference.requests().empty());
}

namespace {

struct OutcomeCase {
    const char* name;
    HfReply reply;
    const char* kind;
    const char* title;
    std::string text;
};

HfReply hanging() {
    HfReply reply;
    reply.hang = true;
    return reply;
}

const std::string kFailed = "Generation failed: ";

const OutcomeCase kOutcomes[] = {
    {"Success", FakeHfInference::image(png()), "info", "Token Test Successful",
     "Your Hugging Face token is working correctly!\n\nThe status indicator has been updated to show it as valid."},
    {"Status401", FakeHfInference::json(401, "Unauthorized", "text/plain"), "error", "Token Test Failed",
     "Authentication failed - your token is invalid or expired"},
    {"QuotaInJson", FakeHfInference::json(200, R"({"error":"Rate limit reached"})"), "warning",
     "Token Test - Quota Issue",
     "Your token is valid but you have no remaining quota.\n\nThis means your token works but you need to wait for "
     "quota reset or upgrade your plan."},
    {"Status429", FakeHfInference::json(429, "slow down", "text/plain"), "warning", "Token Test - Quota Issue",
     "Your token is valid but you have no remaining quota.\n\nThis means your token works but you need to wait for "
     "quota reset or upgrade your plan."},
    {"ServiceWordsForBadCredentials",
     FakeHfInference::json(401, R"({"error":"Invalid credentials in Authorization header"})"), "error",
     "Token Test Failed", kFailed + "Stable Diffusion API Error: Invalid credentials in Authorization header"},
    {"Unavailable", FakeHfInference::json(503, "<html></html>", "text/html"), "error", "Token Test Failed",
     kFailed + "Stable Diffusion Service Unavailable: The model is loading or service is down.\n\n"
               "Please wait 20-30 seconds and try again."},
    {"NoAnswer", hanging(), "error", "Token Test Failed",
     kFailed + "Stable Diffusion Timeout: The model is busy or the network connection timed out. This is often "
               "temporary\u2014please try pressing 'Generate Image' again."},
};

class TokenTestOutcome : public TokenToolsTest, public ::testing::WithParamInterface<OutcomeCase> {};

}  // namespace

TEST_P(TokenTestOutcome, AsksGeneratesAndShowsItsBox) {
    const auto& c = GetParam();
    fakes.hub.set_whoami_reply(kHubDown);  // a token that start-up could not confirm
    fakes.hub.set_model_reply(kHubDown);
    start(FakeHfHub::kToken);
    inference.set_reply(c.reply);
    const auto stored = gui->validation_status()->huggingface;
    const QString status_before = gui->status_label()->text();
    QStringList status_while_open;
    app->desktop.on_message = [&](const Message& m) {
        status_while_open << m.kind + ": " + (gui->is_generating() ? "busy, " : "idle, ") + gui->status_label()->text();
    };

    choose("Test Token with Simple Generation");
    const QString busy = "busy, Testing token with simple generation...";
    EXPECT_EQ(status_while_open, (QStringList{"question: idle, " + status_before,
                                              QString(c.kind) + ": " + busy}))
        << "the outcome box is shown before the busy state ends";
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_EQ(messages()[0].kind, "question");
    EXPECT_EQ(messages()[0].title, "Test Token with Generation");
    EXPECT_EQ(messages()[0].text, kQuestion);
    EXPECT_EQ(messages()[1].kind, c.kind);
    EXPECT_EQ(messages()[1].title, c.title);
    EXPECT_EQ(messages()[1].text.toStdString(), c.text);
    EXPECT_FALSE(gui->is_generating());
    EXPECT_EQ(gui->status_label()->text(), "Ready");
    EXPECT_TRUE(gui->generation_panel()->generate_btn()->isEnabled());
    ASSERT_EQ(inference.bodies().size(), 1u);
    EXPECT_EQ(inference.bodies()[0], R"({"inputs":"a simple red circle on white background"})");
    EXPECT_TRUE(QDir(dir.path()).entryList({"*.png", "*.jpg"}, QDir::Files).isEmpty()) << "the test image stays in memory";

    const bool success = std::string(c.name) == "Success";
    EXPECT_EQ(gui->hf_permanently_available(), success);
    EXPECT_EQ(gui->validation_status()->huggingface.available, success);
    EXPECT_EQ(hf_text(), success ? "StableDiff: \u2713" : "StableDiff: \u2717");
    EXPECT_EQ(service_labels().back(),
              success ? service_choice::kStableDiffusion : service_choice::kStableDiffusionUnavailable);
    if (success) {
        choose("Debug Token Validation");
        EXPECT_EQ(report_lines().back(), "Error: None");
    } else {
        EXPECT_EQ(gui->validation_status()->huggingface.error, stored.error);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TokenTestOutcome, ::testing::ValuesIn(kOutcomes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TokenToolsTest, DecliningTheTestChangesNothing) {
    start(FakeHfHub::kToken);
    const QString status = gui->status_label()->text();
    app->desktop.answer_yes = false;
    choose("Test Token with Simple Generation");
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].kind, "question");
    EXPECT_EQ(gui->status_label()->text(), status);
    EXPECT_FALSE(gui->is_generating());
    EXPECT_TRUE(inference.requests().empty());
    EXPECT_TRUE(gui->validation_status()->huggingface.available);
}

TEST_F(TokenToolsTest, ToolsRefuseWhileAnOperationRuns) {
    start(FakeHfHub::kToken);
    inference.set_reply(hanging());
    gui->service_combo()->setCurrentText(service_choice::kStableDiffusion);
    gui->prompt_text()->setPlainText("a lighthouse");
    gui->generate_image_threaded();
    ASSERT_TRUE(gui->is_generating());
    const auto hub_requests = fakes.hub.requests().size();

    choose("Refresh Token Status");
    choose("Debug Token Validation");
    choose("Test Token with Simple Generation");
    ASSERT_EQ(messages().size(), 3u);
    for (const Message& m : messages()) {
        EXPECT_EQ(m.kind, "warning");
        EXPECT_EQ(m.title, "Operation in Progress");
        EXPECT_EQ(m.text, "An operation is in progress. Please wait until it has finished, then try again.");
    }
    EXPECT_TRUE(gui->is_generating()) << "the running operation keeps its busy state";
    EXPECT_EQ(gui->status_label()->text(), "Generating image with HUGGINGFACE...");
    EXPECT_EQ(fakes.hub.requests().size(), hub_requests);

    ASSERT_TRUE(app->wait_idle());
    EXPECT_TRUE(messages().back().text.startsWith("Stable Diffusion Timeout"));
}

TEST_F(TokenToolsTest, NoTokenReachesTheLogAUrlOrABox) {
    start(FakeHfHub::kToken);
    inference.set_reply(FakeHfInference::json(400, std::string(R"({"error":"bad token )") + FakeHfHub::kToken + "\"}"));
    choose("Refresh Token Status");
    choose("Debug Token Validation");
    choose("Test Token with Simple Generation");
    inference.set_reply(FakeHfInference::image(png()));
    gui->service_combo()->setCurrentText(service_choice::kStableDiffusion);
    gui->prompt_text()->setPlainText("a lighthouse");
    gui->generate_image_threaded();
    ASSERT_TRUE(app->wait_idle());

    EXPECT_EQ(log.text().find(FakeHfHub::kToken), std::string::npos);
    for (const Message& m : messages()) EXPECT_FALSE(m.text.contains(FakeHfHub::kToken)) << m.text.toStdString();
    EXPECT_TRUE(std::any_of(messages().begin(), messages().end(),
                            [](const Message& m) { return m.text == "Generation failed: Stable Diffusion API Error: bad token ***"; }));
    for (const auto& r : fakes.hub.requests()) EXPECT_EQ(r.target.find(FakeHfHub::kToken), std::string::npos);
    const auto calls = inference.requests();
    ASSERT_EQ(calls.size(), 2u);
    for (const auto& r : calls) {
        EXPECT_EQ(r.target.find(FakeHfHub::kToken), std::string::npos);
        EXPECT_EQ(r.headers.find("Authorization")->second, std::string("Bearer ") + FakeHfHub::kToken);
    }
}

TEST(TokenToolsFailedStart, EachToolReportsTheMissingGenerator) {
    auto app = test::AppHarness::failing("no catalogue");
    ASSERT_TRUE(app->wait_ready());
    ImageGeneratorGUI* gui = app->gui;
    ServiceIndicators* panel = gui->service_indicators();
    gui->show_hf_status_menu(QPoint(3, 3));
    ASSERT_NE(panel->open_hf_menu(), nullptr);
    EXPECT_EQ(panel->open_hf_menu()->actions().back()->text(), "Status: Invalid - Unknown error...");
    panel->open_hf_menu()->hide();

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
    EXPECT_FALSE(gui->is_generating());
    EXPECT_EQ(panel->hf_status()->text(), "Stable Diffusion: ?");
}
