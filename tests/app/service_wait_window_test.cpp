/*
 * Runs the window against a scripted Pollinations service and checks what the user sees when the
 * service is busy, refuses the key or is cancelled while being waited for. Each test hands its
 * replies to start(), which builds the app around them, then starts a generation and reads the
 * status line, the recorded message boxes, the request count and the saved files. Waiting goes
 * through helpers that keep the Qt event loop turning, so the window can go on working meanwhile.
 */
#include "app/window_layout.h"
#include "ui/prompt_panel.h"

#include "support/core/scripted_service.h"
#include "support/core/service_fakes.h"
#include "support/ui/app_harness.h"

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

using namespace zorblax;
using namespace std::chrono_literals;
using test::ScriptedReply;

namespace {

/** The window with Pollinations on a scripted fake, no keys, waits as long as asked. */
class ServiceWaitWindowTest : public ::testing::Test {
protected:
    // Comes first in a test, because gui stays null until the app is ready. A failing ASSERT
    // returns without a value, so this has to be a void function.
    void start(std::vector<ScriptedReply> script) {
        pollinations.set_script(std::move(script));
        test::ServiceFakes::clear_keys(env);
        EngineOptions options;
        options.settings = test::unreachable_settings();
        options.settings.set("POLLINATIONS_BASE_URL", pollinations.base_url());
        options.settings.pollinations_timeout = options.settings.download_timeout = 2s;
        // Five minutes is 300 s, so the Retry-After of 300 in the cancel test just fits within
        // this limit.
        options.settings.longest_service_wait = 5min;
        options.output_dir = dir.path().toStdString();
        app = std::make_unique<test::AppHarness>(options);
        ASSERT_TRUE(app->wait_ready());
        gui = app->gui;
        gui->layout().prompt_panel()->prompt_text()->setPlainText("a lighthouse at dusk");
    }

    QString status() const { return gui->layout().status_label()->text(); }
    bool status_becomes(const QString& text) const {
        // Runs the event loop while polling, for at most 10 s, and gives false if the text has not
        // appeared by then.
        return QTest::qWaitFor([&] { return status() == text; }, 10000);
    }
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files); }

    test::ScopedEnv env;
    QTemporaryDir dir;
    test::ScriptedService pollinations;
    // Declared after the service and the folder, so the app is destroyed before either of them.
    std::unique_ptr<test::AppHarness> app;
    ImageGeneratorGUI* gui = nullptr;
};

ScriptedReply image() { return ScriptedReply{200, "image/jpeg", test::jpeg_bytes(8, 6), {}, 0ms}; }

}  // namespace

// "Queue full" with Retry-After: the status counts down, then the image comes as usual.
TEST_F(ServiceWaitWindowTest, QueueFullWaitsWithACountdownThenShowsTheImage) {
    start({ScriptedReply::queue_full(429, "1"), image()});
    gui->generation().generate_image_threaded();
    EXPECT_TRUE(status_becomes(QStringLiteral("Waiting for Pollinations: 1 s (queue full)"))) << status().toStdString();
    ASSERT_TRUE(app->wait_idle());
    // The streamed part is evaluated when the check fails, so front() is reached with at least one
    // message present.
    EXPECT_TRUE(app->desktop.messages.empty()) << app->desktop.messages.front().text.toStdString();
    EXPECT_TRUE(status().startsWith(QStringLiteral("Image generated successfully"))) << status().toStdString();
    EXPECT_EQ(files().size(), 1);
    EXPECT_EQ(pollinations.request_count(), 3u);
}

// A refused key is not the service being busy: one request, and the usual error box.
TEST_F(ServiceWaitWindowTest, UnauthorizedIsNotTriedAgain) {
    start({ScriptedReply{401, "application/json", "{}", {}, 0ms}});
    gui->generation().generate_image_threaded();
    ASSERT_TRUE(app->wait_idle());
    ASSERT_EQ(app->desktop.messages.size(), 1u);
    EXPECT_EQ(app->desktop.messages[0].kind, "error");
    EXPECT_EQ(app->desktop.messages[0].text, QStringLiteral("Pollinations HTTP Error: 401 - Unauthorized"));
    EXPECT_EQ(pollinations.request_count(), 1u);
    EXPECT_TRUE(files().isEmpty());
}

// Cancel during a wait of minutes ends it at once; nothing more is sent.
TEST_F(ServiceWaitWindowTest, CancelEndsTheWait) {
    start({ScriptedReply::queue_full(429, "300")});
    gui->generation().generate_image_threaded();
    ASSERT_TRUE(status_becomes(QStringLiteral("Waiting for Pollinations: 300 s (queue full)"))) << status().toStdString();
    gui->busy().cancel_operation();
    // No event loop runs between the cancel and these checks, so the cancel has to take effect
    // within the call itself.
    EXPECT_FALSE(gui->busy().operation_running());
    EXPECT_EQ(status(), QStringLiteral("Image generation cancelled"));
    EXPECT_TRUE(app->desktop.messages.empty());
    EXPECT_EQ(pollinations.request_count(), 1u);
}
