/*
 * Drives a real window against fake services to test the prompt operations and the image runs that
 * follow from them. start() sets the keys, points the engine at the fakes and gives Gemini a
 * standard reply, so a test calls it first and changes the reply afterwards. An operation is then
 * started as a button would start it. Refusals are checked straight after the call, while results
 * need wait_status() or wait_image(), which turn the event loop until the worker's outcome has
 * arrived. The tests read that outcome from the panels, the recorded messages, the fakes' requests
 * and the files in a temporary folder.
 */
#include "app/image_generator_gui.h"
#include "ui/domain_selector.h"
#include "ui/generation_panel.h"
#include "ui/prompt_history.h"
#include "ui/prompt_panel.h"
#include "ui/style_selector.h"

#include "support/core/fake_pollinations.h"
#include "support/core/log_capture.h"
#include "support/core/service_fakes.h"
#include "support/ui/app_harness.h"
#include "support/ui/service_labels.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace zorblax;
using namespace std::chrono_literals;

namespace {

// The refusal of a locked DALL-E entry, as the user reads it.
const QString kDalleRefusal = QStringLiteral(
    "DALL-E is not available. Please configure OPENAI_API_KEY in your .env file.\n"
    "Or enter it in Edit > Settings (Ctrl+,): it takes effect at once, no restart needed.");

class PromptOperationsTest : public ::testing::Test {
protected:
    // with_openai matters just when with_keys is true, so start(true, false) gives a window in
    // which OpenAI's key alone is taken out.
    void start(bool with_keys = true, bool with_openai = true) {
        if (with_keys) {
            test::ServiceFakes::set_valid_keys(env);
            if (!with_openai) env.unset("OPENAI_API_KEY");
        } else {
            test::ServiceFakes::clear_keys(env);
        }
        EngineOptions options;
        options.settings = fakes.settings();
        options.settings.set("POLLINATIONS_BASE_URL", pollinations.base_url());
        // Two seconds keep a request that gets no answer well inside the 10 seconds the wait
        // functions allow.
        options.settings.pollinations_timeout = options.settings.download_timeout = 2s;
        // A fixed seed makes the random choices the same on each run.
        options.random = std::make_shared<RandomSource>(12345);
        options.output_dir = dir.path().toStdString();
        app = std::make_unique<test::AppHarness>(options);
        ASSERT_TRUE(app->wait_ready());
        gui = app->gui;
        // The standard reply has 9 words and 45 characters, the numbers the word counter is
        // compared with below.
        fakes.gemini.set_generate_text("A luminous coral reef city under a violet sky");
    }

    // Waits for the status text and for the end of the operation together, so a test that goes on
    // can start another operation without being ignored as busy.
    bool wait_status(const QString& status) {
        return QTest::qWaitFor([&] { return !gui->busy().operation_running() && gui->layout().status_label()->text() == status; }, 10000);
    }
    /** Waits for a generation's success status, which gives the time taken. */
    bool wait_image() {
        // The time varies, so the status is matched by its form: "Image generated successfully in
        // 0.4 s" fits, and the anchors reject text before or after it.
        const QRegularExpression success("^Image generated successfully in \\d+\\.\\d s$");
        return QTest::qWaitFor(
            [&] { return !gui->busy().operation_running() && success.match(gui->layout().status_label()->text()).hasMatch(); },
            10000);
    }
    QString prompt_box() const { return gui->layout().prompt_panel()->prompt_text()->toPlainText(); }
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files); }
    // Returns a reference so that a test can clear the list between two cases.
    std::vector<test::RecordingDesktop::Entry>& messages() { return app->desktop.messages; }
    std::size_t generate_requests() const { return fakes.gemini.requests().size(); }

    test::ScopedEnv env;
    test::ServiceFakes fakes;
    test::FakePollinations pollinations;
    QTemporaryDir dir;
    test::LogCapture log;
    // Declared after the fakes and the folder, so it is destroyed before them and the window is
    // gone by the time its servers stop.
    std::unique_ptr<test::AppHarness> app;
    // Belongs to app and must not be used after app.reset().
    ImageGeneratorGUI* gui = nullptr;
};

const QString kManual = "You can still enter prompts manually and use Pollinations for image generation.";
const QString kSettingsInstead =
    "Or enter it in Edit > Settings (Ctrl+,): it takes effect at once, no restart needed.";

}  // namespace

TEST_F(PromptOperationsTest, RandomPromptReplacesTheBoxAndEntersTheHistory) {
    start();
    EXPECT_EQ(gui->layout().status_label()->text(), "Generator initialised - All available services ready");
    gui->layout().prompt_panel()->prompt_text()->setPlainText("old text");
    gui->prompt_assistant().generate_random_prompt_threaded();
    // Read before the event loop turns again, so the status must be set by the call itself and not
    // by the worker.
    EXPECT_EQ(gui->layout().status_label()->text(), "Generating random prompt...");
    ASSERT_TRUE(wait_status("Random prompt generated successfully"));
    EXPECT_EQ(prompt_box(), "A luminous coral reef city under a violet sky");
    EXPECT_EQ(gui->layout().prompt_panel()->word_count_label()->text(), "Words: 9 | Characters: 45");
    // The history holds the generated prompt alone; the "old text" it replaced is not added.
    EXPECT_EQ(gui->layout().prompt_history()->prompts(), QStringList{"A luminous coral reef city under a violet sky"});
    EXPECT_TRUE(messages().empty());
}

TEST_F(PromptOperationsTest, EnhanceSendsTheTrimmedPromptAndKeepsOnlyTheResult) {
    start();
    // The reply is wrapped in quotation marks, which must be gone from both the box and the
    // history.
    fakes.gemini.set_generate_text("\"A fox of woven starlight\"");
    gui->layout().prompt_panel()->prompt_text()->setPlainText("  a fox  \n");
    gui->prompt_assistant().generate_prompt_threaded();
    ASSERT_TRUE(wait_status("Prompt enhanced successfully"));
    // The request carries the prompt in quotation marks, so finding "a fox" with both marks proves
    // that the spaces and the line break around it were cut off.
    EXPECT_NE(fakes.gemini.last_request_text().find("\"a fox\""), std::string::npos)
        << fakes.gemini.last_request_text();
    EXPECT_EQ(prompt_box(), "A fox of woven starlight");
    EXPECT_EQ(gui->layout().prompt_history()->prompts(), QStringList{"A fox of woven starlight"});
}

// Lets one test body run both operations, each through a pointer to its PromptAssistant method and
// with the status it ends in.
struct WrittenPromptCase {
    const char* name;
    void (PromptAssistant::*operation)();
    const char* status;
};

const WrittenPromptCase kWrittenPrompts[] = {
    {"RandomPrompt", &PromptAssistant::generate_random_prompt_threaded, "Random prompt generated successfully"},
    {"EnhancePrompt", &PromptAssistant::generate_prompt_threaded, "Prompt enhanced successfully"},
};

class WrittenPromptUndo : public PromptOperationsTest, public ::testing::WithParamInterface<WrittenPromptCase> {};

// The prompt Gemini wrote replaces what the user typed; Ctrl+Z in the box brings it back.
TEST_P(WrittenPromptUndo, CtrlZBringsBackTheTypedText) {
    start();
    QTextEdit* box = gui->layout().prompt_panel()->prompt_text();
    // Typed key by key as a user would, so the box has an undo history. setPlainText() would clear
    // that history and leave nothing to go back to.
    QTest::keyClicks(box, "a fox in the snow");
    (gui->prompt_assistant().*GetParam().operation)();
    ASSERT_TRUE(wait_status(GetParam().status));
    ASSERT_EQ(prompt_box(), "A luminous coral reef city under a violet sky");
    // A single undo must bring back the whole text, so the generated prompt has to go into the box
    // as one undoable step.
    QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(prompt_box(), "a fox in the snow");
}

INSTANTIATE_TEST_SUITE_P(Operations, WrittenPromptUndo, ::testing::ValuesIn(kWrittenPrompts),
                         [](const auto& info) { return std::string(info.param.name); });

// The label shows just "Arts", which doesn't tell which group the entry belongs to. The request
// must name the group, "Arts & Humanities".
TEST_F(PromptOperationsTest, ChosenSubdomainArtsIsSentAsItsGroup) {
    start();
    gui->layout().domain_selector()->select_domain_in_tree("Arts & Humanities - Arts");
    ASSERT_EQ(gui->layout().domain_selector()->selected_domain_label()->text(), "Arts");
    gui->prompt_assistant().generate_random_prompt_threaded();
    ASSERT_TRUE(wait_status("Random prompt generated successfully"));
    EXPECT_NE(fakes.gemini.last_request_text().find("Arts & Humanities"), std::string::npos)
        << fakes.gemini.last_request_text();
}

TEST_F(PromptOperationsTest, RefusalsShowTheirBoxAndNeverSetTheBusyState) {
    // Starts without keys, so each operation that needs Gemini has to be refused.
    start(false);
    gui->layout().prompt_panel()->prompt_text()->setPlainText("something");
    struct Case {
        std::function<void()> run;
        QString first_line;
    };
    // Each case pairs an operation with the first paragraph of its message. The two paragraphs
    // that follow are the same for all three and are added at the comparison.
    const Case cases[] = {
        {[&] { gui->prompt_assistant().generate_random_prompt_threaded(); },
         "Random prompt generation requires Gemini API. Please configure GEMINI_API_KEY in your .env file and "
         "restart the application."},
        {[&] { gui->prompt_assistant().generate_prompt_threaded(); },
         "Prompt enhancement requires Gemini API. Please configure GEMINI_API_KEY in your .env file and restart the "
         "application."},
        {[&] { gui->generation().zorblax_with_clear(); },
         "Zorblax generation requires Gemini API. Please configure GEMINI_API_KEY in your .env file and restart the "
         "application."},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so that the count of one below belongs to this operation.
        messages().clear();
        c.run();
        // Checked without waiting: a refusal is decided within the call, before a worker could
        // start.
        EXPECT_FALSE(gui->busy().operation_running());
        ASSERT_EQ(messages().size(), 1u);
        EXPECT_EQ(messages()[0].kind, "warning");
        EXPECT_EQ(messages()[0].title, "Gemini Not Available");
        EXPECT_EQ(messages()[0].text, c.first_line + "\n\n" + kManual + "\n\n" + kSettingsInstead);
    }
    // The box held "something" when the cases began, and the last of them empties it.
    EXPECT_TRUE(prompt_box().isEmpty()) << "Zorblax Me! empties the box before it is refused";
}

TEST_F(PromptOperationsTest, EnhanceRefusesAnEmptyPrompt) {
    start();
    // Spaces, a line break and a tab count as no prompt, because the text is trimmed before it is
    // tested.
    gui->layout().prompt_panel()->prompt_text()->setPlainText(" \n \t");
    gui->prompt_assistant().generate_prompt_threaded();
    EXPECT_FALSE(gui->busy().operation_running());
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].title, "Warning");
    EXPECT_EQ(messages()[0].text, "Please enter a prompt to enhance.");
    EXPECT_EQ(generate_requests(), fakes.gemini.requests().size());
}

// Listens to the widgets during a whole run to see the order in which its results appear, then
// checks that the picks shown are the ones sent to Gemini.
TEST_F(PromptOperationsTest, ZorblaxRunShowsPicksWritesPromptAndSavesTheImage) {
    start();
    // Started before the signals are connected, so emptying the box is not noted as a "prompt"
    // step. The results need the event loop, which turns first in wait_image(), so the connections
    // below are in time for them.
    gui->generation().zorblax_with_clear();
    // The posted calls run in order: domain, style, prompt (with its counter), history, result.
    std::vector<std::string> order;
    // Repeats of the same step are noted once, as one change to a widget may emit its signal
    // several times.
    const auto note = [&](const char* step) {
        if (order.empty() || order.back() != step) order.push_back(step);
    };
    QObject::connect(gui->layout().domain_selector()->domain_tree(), &QTreeWidget::itemSelectionChanged, [&] { note("domain"); });
    QObject::connect(gui->layout().style_selector()->style_tree(), &QTreeWidget::itemSelectionChanged, [&] { note("style"); });
    QObject::connect(gui->layout().prompt_panel()->prompt_text(), &QTextEdit::textChanged, [&] {
        note("prompt");
        // Qt calls slots in the order they were connected. The panel's own counter was connected
        // before this one and must already show the new numbers.
        EXPECT_EQ(gui->layout().prompt_panel()->word_count_label()->text(), "Words: 9 | Characters: 45");
    });
    QObject::connect(gui->layout().prompt_history()->history_listbox()->model(), &QAbstractItemModel::rowsInserted, [&] {
        note("history");
        EXPECT_EQ(gui->layout().status_label()->text(), "Generating zorblax...") << "the result comes last";
    });

    EXPECT_EQ(gui->layout().status_label()->text(), "Generating zorblax...");
    ASSERT_TRUE(wait_image());
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(prompt_box(), "A luminous coral reef city under a violet sky");
    EXPECT_EQ(gui->layout().prompt_history()->prompts(), QStringList{"A luminous coral reef city under a violet sky"});
    ASSERT_EQ(files().size(), 1);
    // A run of Zorblax Me! names its file "zorblax"; an image from the user's own prompt gets
    // "custom" instead.
    EXPECT_TRUE(files().front().startsWith("image-generator-zorblax@"));

    const auto selected_domain = gui->layout().domain_selector()->domain_tree()->selectedItems();
    const auto selected_style = gui->layout().style_selector()->style_tree()->selectedItems();
    ASSERT_EQ(selected_domain.size(), 1);
    ASSERT_EQ(selected_style.size(), 1);
    EXPECT_EQ(gui->layout().domain_selector()->selected_domain_label()->text(), selected_domain.front()->text(0));
    // The chosen entry sits below a group, which must be opened for the user to see the selection.
    EXPECT_TRUE(selected_domain.front()->parent()->isExpanded());
    const std::string request = fakes.gemini.last_request_text();
    // Ties the selection on screen to the request: the domain shown is the one the prompt was
    // asked for.
    EXPECT_NE(request.find(selected_domain.front()->text(0).toStdString()), std::string::npos) << request;
    EXPECT_TRUE(log.contains("SERVICE: POLLINATIONS"));
    EXPECT_EQ(order, (std::vector<std::string>{"domain", "style", "prompt", "history"}));
}

// The prompt and the image are separate steps. Gemini's key is valid, so the prompt is written and
// kept, and the refusal comes when the image is due.
TEST_F(PromptOperationsTest, ZorblaxWithAnUnavailableEntryWritesThePromptThenRefuses) {
    start(true, false);
    // On a list that cannot be edited, setCurrentText() does nothing when no entry matches. The
    // assert below makes sure that the locked entry was really chosen.
    gui->layout().generation_panel()->service_combo()->setCurrentText(service_labels::kDalleUnavailable);
    ASSERT_EQ(gui->layout().generation_panel()->service_combo()->currentText(), service_labels::kDalleUnavailable);
    gui->generation().zorblax_with_clear();
    ASSERT_TRUE(wait_status("Ready"));
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text, kDalleRefusal);
    EXPECT_EQ(prompt_box(), "A luminous coral reef city under a violet sky");
    EXPECT_EQ(gui->layout().prompt_history()->prompts().size(), 1);
    EXPECT_TRUE(files().isEmpty());
    // The refused service is not replaced by Pollinations.
    EXPECT_TRUE(pollinations.requests().empty());
}

TEST_F(PromptOperationsTest, ZorblaxWhenGeminiFailsKeepsThePicksAndAsksForNoImage) {
    start();
    // Gemini answers with status 429, so the run fails after its picks are made but before there
    // is a prompt.
    fakes.gemini.set_generate_reply(test::FakeGemini::error_reply(429, "RESOURCE_EXHAUSTED", "quota"));
    gui->generation().zorblax_with_clear();
    ASSERT_TRUE(wait_status("Ready"));
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].kind, "error");
    // The box was emptied when the run began and stays empty, while the domain picked for the run
    // remains selected.
    EXPECT_TRUE(prompt_box().isEmpty());
    EXPECT_EQ(gui->layout().domain_selector()->domain_tree()->selectedItems().size(), 1);
    EXPECT_TRUE(pollinations.requests().empty());
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(PromptOperationsTest, WindowKeepsTurningWhileTheWorkerWaits) {
    start();
    // A reply that hangs keeps the worker waiting long enough to see whether the window still
    // handles its events.
    fakes.gemini.set_generate_reply(test::CannedReply::hanging());
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    // One tick every 20 ms. More than 10 of them means that the event loop went on for at least
    // about 220 ms; a blocked window would not have counted them.
    timer.start(20);
    gui->prompt_assistant().generate_random_prompt_threaded();
    gui->prompt_assistant().generate_random_prompt_threaded();  // busy: ignored, no second worker
    ASSERT_TRUE(wait_status("Ready"));
    EXPECT_GT(ticks, 10);
    ASSERT_EQ(messages().size(), 1u) << "one worker, one failure";
    EXPECT_EQ(messages()[0].kind, "error");
}

TEST_F(PromptOperationsTest, UnusualRepliesGiveDefinedResults) {
    start();
    const std::string long_text(20000, 'x');
    // The replies are nothing but quotation marks, a text with line breaks and a blank line, and
    // 20000 characters without a space.
    for (const std::string& reply : {std::string("\"\"\"\""), std::string("line one\nline two\n\nline three"), long_text}) {
        fakes.gemini.set_generate_text(reply);
        gui->prompt_assistant().generate_random_prompt_threaded();
        // Waits for the end of the operation and not for a status, because the replies don't all
        // end in the same one.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !gui->busy().operation_running(); }, 10000));
    }
    // The last reply was the long one, and it must reach the box uncut.
    EXPECT_EQ(prompt_box().size(), 20000);
    gui->layout().prompt_panel()->prompt_text()->setPlainText("typed while idle");
    fakes.gemini.set_generate_text("");
    gui->prompt_assistant().generate_prompt_threaded();
    // Edited before the event loop turns, so the failure is delivered to a box that no longer
    // holds the text that was sent. That failure must leave the newer text alone.
    gui->layout().prompt_panel()->prompt_text()->setPlainText("edited while the request runs");
    ASSERT_TRUE(wait_status("Ready"));
    ASSERT_FALSE(messages().empty());
    // back() picks the newest message, as replies earlier in this test may have left messages of
    // their own.
    EXPECT_EQ(messages().back().text, "Error enhancing prompt: No response received from Gemini API");
    EXPECT_EQ(prompt_box(), "edited while the request runs");
}

TEST_F(PromptOperationsTest, ABlankReplyKeepsTheTypedPromptAndStopsAZorblaxRun) {
    start();
    const QString typed = "a fox in the snow";
    struct Case {
        std::function<void()> run;
        QString failure;
    };
    const Case cases[] = {
        {[&] { gui->prompt_assistant().generate_prompt_threaded(); }, "Error enhancing prompt: No response received from Gemini API"},
        {[&] { gui->prompt_assistant().generate_random_prompt_threaded(); },
         "Unable to generate prompt: No response received from Gemini API"},
    };
    for (const auto& c : cases) {
        // Spaces and quotation marks alone, or a single mark, leave no text once they are
        // stripped. Such a reply counts as no response. With two operations this makes four runs.
        for (const std::string& reply : {std::string(" \" \" "), std::string("\"")}) {
            messages().clear();
            // The typed text is put back for each run, so each one proves for itself that a
            // failure leaves it in place.
            gui->layout().prompt_panel()->prompt_text()->setPlainText(typed);
            fakes.gemini.set_generate_text(reply);
            c.run();
            ASSERT_TRUE(wait_status("Ready")) << gui->layout().status_label()->text().toStdString();
            EXPECT_EQ(prompt_box(), typed);
            ASSERT_EQ(messages().size(), 1u);
            EXPECT_EQ(messages()[0].kind, "error");
            EXPECT_EQ(messages()[0].text, c.failure);
        }
    }
    // None of the four failed runs may leave an entry in the history.
    EXPECT_TRUE(gui->layout().prompt_history()->prompts().isEmpty());

    messages().clear();
    // The same kind of reply in a Zorblax run. It ends with the random prompt's message, and
    // without a prompt no image is asked for.
    fakes.gemini.set_generate_text("\"\"");
    gui->generation().zorblax_with_clear();
    ASSERT_TRUE(wait_status("Ready"));
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text, "Unable to generate prompt: No response received from Gemini API");
    EXPECT_TRUE(pollinations.requests().empty());
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(PromptOperationsTest, ClosingTheWindowWhileAWorkerWaitsIsSafe) {
    start();
    fakes.gemini.set_generate_reply(test::CannedReply::hanging());
    gui->prompt_assistant().generate_random_prompt_threaded();
    app.reset();  // the window goes away; the worker's late result is dropped
    // Keeps the event loop turning after the window is gone, so that anything still queued for it
    // is delivered during the test. There is no value to compare; reaching the end is the result.
    QTest::qWait(1500);
    SUCCEED();
}

TEST_F(PromptOperationsTest, AllKeysValidStartsWithoutAWarning) {
    start();
    EXPECT_EQ(gui->layout().status_label()->text(), "Generator initialised - All available services ready");
    QCoreApplication::processEvents();  // the warning would have been queued at the end of start-up
    EXPECT_FALSE(app->dialog_shown("WARNING: API Configuration Issues"));
    QStringList labels;
    // Collects the entries in the order shown. With all keys valid each has its plain label, and
    // DALL-E comes second, at index 1.
    for (int i = 0; i < gui->layout().generation_panel()->service_combo()->count(); ++i) labels << gui->layout().generation_panel()->service_combo()->itemText(i);
    EXPECT_EQ(labels, (QStringList{service_labels::kPollinations, service_labels::kDalle,
                                   service_labels::kStableDiffusion, service_labels::kGeminiImage}));
    EXPECT_TRUE(gui->layout().generation_panel()->zorblax_enabled());
}

TEST_F(PromptOperationsTest, DalleEntryGeneratesSavesAndShowsAnImage) {
    start();
    gui->layout().generation_panel()->service_combo()->setCurrentText(service_labels::kDalle);
    gui->layout().prompt_panel()->prompt_text()->setPlainText("a paper crane");
    gui->generation().generate_image_threaded();
    // Set by the call itself, before the event loop delivers anything from the worker.
    EXPECT_EQ(gui->layout().status_label()->text(), "Generating image with DALLE...");
    ASSERT_TRUE(wait_image());
    // The message is read just when there is one, so a failure prints its text without indexing an
    // empty list.
    EXPECT_TRUE(messages().empty()) << (messages().empty() ? "" : messages()[0].text.toStdString());
    ASSERT_EQ(files().size(), 1);
    // The prompt was typed by the user, so the file is named "custom".
    EXPECT_TRUE(files().front().startsWith("image-generator-custom@"));
    EXPECT_FALSE(gui->current_image().empty());
    EXPECT_TRUE(log.contains("SERVICE: DALLE"));
}

// Unlike the Zorblax run with a locked entry, Generate Image has no prompt to write first, so the
// refusal is there as soon as the call returns.
TEST_F(PromptOperationsTest, DalleWithoutAKeyIsMarkedAndRefused) {
    start(true, false);
    // The locked entry keeps its place in the list and changes its label. It can still be chosen,
    // which is what leads to the refusal below.
    EXPECT_EQ(gui->layout().generation_panel()->service_combo()->itemText(1), service_labels::kDalleUnavailable);
    gui->layout().generation_panel()->service_combo()->setCurrentIndex(1);
    gui->layout().prompt_panel()->prompt_text()->setPlainText("a paper crane");
    gui->generation().generate_image_threaded();
    EXPECT_FALSE(gui->busy().operation_running());
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text,
              "DALL-E is not available. Please configure OPENAI_API_KEY in your .env file.\n" + kSettingsInstead);
    EXPECT_TRUE(files().isEmpty());
}
