// The window answers while work runs elsewhere: start-up checks side by side on
// workers, Cancel and Esc for every operation, the running clock, Ctrl+Enter.

#include "app/gallery_controller.h"
#include "app/image_file_controller.h"
#include "app/image_generator_gui.h"
#include "imageio/image.h"
#include "base/task_runner.h"
#include "ui/generation_panel.h"
#include "ui/image_viewer.h"
#include "ui/prompt_panel.h"

#include "support/core/fake_server.h"
#include "support/core/log_capture.h"
#include "support/core/service_fakes.h"
#include "support/core/staged_image_server.h"
#include "support/ui/app_harness.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

using namespace zorblax;
using namespace std::chrono_literals;
using zorblax::test::Stage;
using zorblax::test::StagedImageServer;

namespace {

// Two ways to open the window: start() returns once the start-up checks are over,
// start_with_slow_checks() while they still run. A test picks by which state it needs; the staged
// image server works with the first, delayed fake answers with the second.
class ResponsivenessTest : public ::testing::Test {
protected:
    /** A window whose image service is the given Pollinations stand-in and whose
     *  Gemini, OpenAI and Hugging Face are the loopback fakes. */
    void start(const std::string& pollinations_url) {
        test::ServiceFakes::set_valid_keys(env);
        EngineOptions options;
        options.settings = fakes.settings();
        // Set after fakes.settings() so that image requests go to the URL the test passed in,
        // while the other services keep their loopback fakes.
        options.settings.set("POLLINATIONS_BASE_URL", pollinations_url);
        // Both limits are short beside the 15 s that workers_done() allows for the workers to end.
        options.settings.pollinations_timeout = options.settings.download_timeout = 2s;
        options.output_dir = dir.path().toStdString();
        app = std::make_unique<test::AppHarness>(options);
        ASSERT_TRUE(app->wait_ready());
        // Assigned only after wait_ready() has succeeded, so a test that uses gui after start()
        // finds the checks finished and Generate Image open to it.
        gui = app->gui;
    }
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files); }
    QString status() const { return gui->layout().status_label()->text(); }
    // Runs the event loop while it polls, and gives false if a worker is still running after 15 s.
    // It looks at TaskRunner as a whole, not at one operation, which is why a cancelled transfer
    // still counts until its worker ends.
    static bool workers_done() {
        return QTest::qWaitFor([] { return !TaskRunner::worker_running(); }, 15000);
    }
    /** Valid keys, and Gemini, OpenAI and the hub each holding every answer for `answer`. */
    void start_with_slow_checks(std::chrono::seconds answer, std::chrono::seconds timeout) {
        // Keep `timeout` above `answer`: the tests use 1 s with 10 s and 30 s with 60 s. With the
        // two the other way round, the checks would end as time-outs instead of late answers.
        test::ServiceFakes::set_valid_keys(env);
        for (test::FakeServer* server : {&fakes.gemini.server(), &fakes.openai.server(), &fakes.hub.server()}) {
            server->set_answer_delay(answer);
        }
        EngineOptions options;
        options.settings = fakes.settings();
        options.settings.gemini_timeout = options.settings.openai_timeout = timeout;
        options.settings.hub_timeout = options.settings.hub_account_timeout = timeout;
        options.output_dir = dir.path().toStdString();
        app = std::make_unique<test::AppHarness>(options);
        // No wait_ready() here: the caller gets the window with its checks pending, and waits
        // itself if it needs their end.
        gui = app->gui;
    }
    void show_window() {
        app->window.show();
        app->window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&app->window));
    }

    // Members are destroyed in reverse order, so `app` goes first, while the log capture, the
    // output directory, the fakes and the environment it was started with still exist. Keep `app`
    // below them.
    test::ScopedEnv env;
    test::ServiceFakes fakes;
    QTemporaryDir dir;
    test::LogCapture log;
    std::unique_ptr<test::AppHarness> app;
    // Borrowed from the harness in `app`; it dangles after app.reset(), so tests that close the
    // window don't touch it afterwards.
    ImageGeneratorGUI* gui = nullptr;
};

// One moment of a transfer at which to cancel. `name` ends up in the test's name, where GoogleTest
// accepts only letters, digits and underscores.
struct StageCase {
    const char* name;
    Stage stage;
};

const StageCase kStages[] = {
    {"WhileConnecting", Stage::Connecting},
    {"WhileHeadersAreAwaited", Stage::AwaitingHeaders},
    {"MidBody", Stage::MidBody},
    {"DuringASlowTrickle", Stage::Trickle},
};

class CancelGeneration : public ResponsivenessTest, public ::testing::WithParamInterface<StageCase> {};

}  // namespace

// Cancel ends the busy state at once, says so, and the transfer's late end changes nothing.
TEST_P(CancelGeneration, LeavesNoFileAndAnIdleWindow) {
    StagedImageServer service(GetParam().stage);
    start(service.base_url());
    gui->layout().prompt_panel()->set_prompt("a lighthouse at dawn");
    gui->generation().generate_image_threaded();
    ASSERT_TRUE(gui->busy().operation_running());
    EXPECT_TRUE(gui->layout().cancel_button()->isEnabled());
    // Without this wait the click could come before the transfer has got to the stage under test,
    // and the four cases would all check the same early cancel.
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.reached(); }, 5000));

    QTest::mouseClick(gui->layout().cancel_button(), Qt::LeftButton);
    // Nothing waits between the click and these checks, so the window has to become idle within
    // the click's own handling, while the server still holds the transfer.
    EXPECT_FALSE(gui->busy().operation_running());
    EXPECT_EQ(status(), "Image generation cancelled");
    EXPECT_TRUE(gui->layout().progress_label()->text().isEmpty());
    EXPECT_TRUE(gui->layout().generation_panel()->generate_enabled());
    EXPECT_FALSE(gui->layout().cancel_button()->isEnabled());
    EXPECT_NE(log.text().find("Image generation cancelled after "), std::string::npos);

    // Only now may the held transfer go on. The checks below repeat after its worker has ended, to
    // show that the late outcome is ignored.
    service.release();
    ASSERT_TRUE(workers_done());
    // A worker's end may leave events queued for the window; they are delivered here, before the
    // checks, so that a late result would show.
    QCoreApplication::processEvents();
    EXPECT_TRUE(files().isEmpty());
    EXPECT_TRUE(app->desktop.messages.empty()) << "a late result or failure is dropped";
    EXPECT_EQ(status(), "Image generation cancelled");
    EXPECT_TRUE(gui->current_image().empty());
}

// Names each case after its stage, for example
// Stages/CancelGeneration.LeavesNoFileAndAnIdleWindow/MidBody.
INSTANTIATE_TEST_SUITE_P(Stages, CancelGeneration, ::testing::ValuesIn(kStages),
                         [](const auto& info) { return std::string(info.param.name); });

// Every operation that runs on a worker stops the same way, by Esc as by the button.
TEST_F(ResponsivenessTest, EscCancelsEveryOperation) {
    StagedImageServer service(Stage::AwaitingHeaders);
    start(service.base_url());
    show_window();
    // `cancelled` is the exact status line expected after Esc, and also labels a failure with the
    // operation it belongs to.
    struct Case {
        const char* cancelled;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"Image generation cancelled", [&] { gui->generation().generate_image_threaded(); }},
        {"Random prompt cancelled", [&] { gui->prompt_assistant().generate_random_prompt_threaded(); }},
        {"Prompt enhancement cancelled", [&] { gui->prompt_assistant().generate_prompt_threaded(); }},
        {"Zorblax run cancelled", [&] { gui->generation().zorblax_with_clear(); }},
    };
    // Gemini's generate calls hang from here on, so an operation that asks it cannot finish before
    // Esc is pressed. It is set once start() has returned, with the start-up checks already over.
    fakes.gemini.set_generate_reply(test::CannedReply::hanging());
    for (const auto& c : cases) {
        // Set afresh for each case, since an empty prompt is refused and would leave nothing
        // running to cancel.
        gui->layout().prompt_panel()->set_prompt("a fox in the snow");
        c.run();
        ASSERT_TRUE(gui->busy().operation_running()) << c.cancelled;
        QTest::keyClick(&app->window, Qt::Key_Escape);
        EXPECT_FALSE(gui->busy().operation_running()) << c.cancelled;
        EXPECT_EQ(status(), c.cancelled);
    }
    service.release();
    fakes.gemini.set_generate_text("A luminous reef");
    EXPECT_TRUE(app->desktop.messages.empty());
    EXPECT_TRUE(files().isEmpty());
}

// Ctrl+Enter and Ctrl+Return in the prompt box are "Generate Image", refusals included.
TEST_F(ResponsivenessTest, CtrlEnterInThePromptBoxGenerates) {
    StagedImageServer service(Stage::AwaitingHeaders);
    start(service.base_url());
    show_window();
    QTextEdit* box = gui->layout().prompt_panel()->prompt_text();
    box->setFocus();

    // The box is still empty: the key must reach the same refusal as the button, with one message
    // and no operation begun.
    QTest::keyClick(box, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_FALSE(gui->busy().operation_running());
    ASSERT_EQ(app->desktop.messages.size(), 1u);
    EXPECT_EQ(app->desktop.messages[0].text, "Please enter a prompt first");

    // Qt tells the main Return key from the keypad's Enter, so both need a try.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        box->setPlainText("a paper crane");
        QTest::keyClick(box, key, Qt::ControlModifier);
        ASSERT_TRUE(gui->busy().operation_running());
        EXPECT_EQ(status(), "Generating image with POLLINATIONS...");
        EXPECT_EQ(box->toPlainText(), "a paper crane") << "the key makes no new line";
        // Back to idle before the next key; otherwise the operation started by Return would still
        // be running and make the check for Enter pass by itself.
        gui->busy().cancel_operation();
    }
    service.release();
}

// The progress text counts the seconds while busy.
TEST_F(ResponsivenessTest, ProgressCountsTheSeconds) {
    StagedImageServer service(Stage::AwaitingHeaders);
    start(service.base_url());
    gui->layout().prompt_panel()->set_prompt("a lighthouse");
    gui->generation().generate_image_threaded();
    const QLabel* progress = gui->layout().progress_label();
    // Read before the event loop has run again, so the text has no count yet.
    EXPECT_EQ(progress->text(), "Generating image...");
    // The first count comes after a whole second, never early with "0 s".
    EXPECT_TRUE(QTest::qWaitFor([&] { return progress->text() != "Generating image..."; }, 5000));
    EXPECT_EQ(progress->text().toStdString(), "Generating image... 1 s");
    gui->busy().cancel_operation();
    service.release();
}

// The three checks start together: each fake holds its answer for a second.
TEST_F(ResponsivenessTest, StartUpChecksRunSideBySideWhileTheWindowAnswers) {
    start_with_slow_checks(1s, 10s);
    EXPECT_EQ(status(), "Initializing and validating API keys...");
    EXPECT_FALSE(gui->layout().generation_panel()->generate_enabled()) << "locked until the checks end";
    EXPECT_FALSE(gui->layout().prompt_panel()->random_prompt_btn()->isEnabled());

    show_window();
    QTest::keyClicks(gui->layout().prompt_panel()->prompt_text(), "typed at once");
    // Proves that the typing fell within the second for which the fakes hold their answers;
    // otherwise it would say nothing about a busy start-up.
    EXPECT_FALSE(gui->startup_done()) << "the typing happened while the checks ran";
    EXPECT_EQ(gui->layout().prompt_panel()->prompt(), "typed at once");

    ASSERT_TRUE(app->wait_ready());
    EXPECT_EQ(status(), "Generator initialised - All available services ready");
    EXPECT_TRUE(gui->layout().generation_panel()->generate_enabled());
    // A fake that was never asked counts as time_point::max(). Beside one that was asked, this
    // makes the spread enormous and fails the test.
    const auto first = [](test::FakeServer& server) {
        const auto requests = server.requests();
        return requests.empty() ? std::chrono::steady_clock::time_point::max() : requests.front().arrived;
    };
    const auto gemini = first(fakes.gemini.server());
    const auto openai = first(fakes.openai.server());
    const auto hub = first(fakes.hub.server());
    // Arrivals at 0, 20 and 40 ms give a spread of 40 ms. Checks run in turn, each held for 1 s,
    // would put the last about 2000 ms after the first, far over the limit.
    const auto spread = std::max({gemini, openai, hub}) - std::min({gemini, openai, hub});
    EXPECT_LT(spread, 500ms) << "one after the other, each would wait for the previous one's second";
}

// A shown window is painted before its gallery and its engine start, then both start
// without further ado and the window gets its icon.
TEST_F(ResponsivenessTest, WorkersStartAfterTheFirstPaint) {
    // Set up by hand because start() returns only when the checks are over, too late to show the
    // window before them.
    test::ServiceFakes::set_valid_keys(env);
    EngineOptions options;
    options.settings = fakes.settings();
    options.output_dir = dir.path().toStdString();
    app = std::make_unique<test::AppHarness>(options);
    gui = app->gui;
    // Notes the time of the window's first paint event. A zero time point means none yet, so later
    // paints don't overwrite it, and returning false lets each event go on to the window.
    struct FirstPaint : QObject {
        std::chrono::steady_clock::time_point at{};
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint && at == std::chrono::steady_clock::time_point{}) {
                at = std::chrono::steady_clock::now();
            }
            return false;
        }
    } paint;
    app->window.installEventFilter(&paint);
    EXPECT_TRUE(app->window.windowIcon().isNull());
    show_window();
    ASSERT_TRUE(app->wait_ready());
    EXPECT_TRUE(gui->gallery().open_done());
    EXPECT_FALSE(app->window.windowIcon().isNull());
    const auto requests = fakes.gemini.server().requests();
    ASSERT_FALSE(requests.empty());
    // Needed before the comparison: with no paint seen, `at` would still be zero, earlier than any
    // request, and the next check would pass for nothing.
    ASSERT_NE(paint.at, std::chrono::steady_clock::time_point{});
    EXPECT_LT(paint.at, requests.front().arrived) << "the checks began before the window was painted";
}

// With checks that take 30 s, typing works at once and closing the window does not wait.
TEST_F(ResponsivenessTest, SlowChecksNeitherBlockTypingNorClosing) {
    start_with_slow_checks(30s, 60s);
    show_window();
    QTest::keyClicks(gui->layout().prompt_panel()->prompt_text(), "still typing");
    EXPECT_EQ(gui->layout().prompt_panel()->prompt(), "still typing");
    EXPECT_FALSE(gui->startup_done());

    const auto before = std::chrono::steady_clock::now();
    app.reset();  // closing the window
    // 5 s leaves room for an ordinary shutdown yet is far below the 30 s a check takes, so waiting
    // for even one answer would fail.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s) << "closing waited for the checks";
}

// While the start-up checks run, Ctrl+Enter does what the locked Generate Image button
// does: nothing but a status line, and never a word of restarting.
TEST_F(ResponsivenessTest, CtrlEnterDuringStartUpWaitsForTheChecks) {
    start_with_slow_checks(30s, 60s);
    show_window();
    QTextEdit* box = gui->layout().prompt_panel()->prompt_text();
    box->setFocus();
    box->setPlainText("a paper crane");
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(box, key, Qt::ControlModifier);
        // Checked for each key, as the refusal below applies only while the checks are pending.
        ASSERT_FALSE(gui->startup_done()) << "the key was pressed while the checks ran";
        EXPECT_FALSE(gui->busy().operation_running());
        EXPECT_TRUE(app->desktop.messages.empty());
        EXPECT_FALSE(app->dialog_shown(QStringLiteral("Error")));
        EXPECT_EQ(status(), "The start-up checks are still running; Generate Image unlocks when they end.");
        EXPECT_EQ(box->toPlainText(), "a paper crane");
    }
    app.reset();
}

// An image opened while the start-up checks run is shown at once; Generate Image stays
// locked and the checks' progress on show until they end.
TEST_F(ResponsivenessTest, ImageOpenedDuringStartUpLeavesGenerateLocked) {
    start_with_slow_checks(30s, 60s);
    const QString path = dir.filePath("opened.png");
    QImage picture(24, 16, QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, so it is filled before being written.
    picture.fill(qRgb(200, 120, 40));
    write_image_file(picture, path.toStdString(), ImageFileFormat::Png);
    gui->image_files().open_image_file(path);
    ASSERT_TRUE(app->wait_idle());
    // wait_idle() covers the opening of the file, not the start-up checks; this line confirms they
    // are still pending.
    ASSERT_FALSE(gui->startup_done()) << "the file opened while the checks ran";
    EXPECT_EQ(gui->layout().image_viewer()->image_file(), path);
    EXPECT_EQ(status(), "Opened opened.png");
    EXPECT_FALSE(gui->layout().generation_panel()->generate_enabled());
    // Opening the file replaces the status line but must leave the progress text to the checks.
    EXPECT_EQ(gui->layout().progress_label()->text(), "Initializing...");
    app.reset();
}
