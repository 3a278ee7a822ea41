/*
 * Drives the main window as a user would and reads the outcome from its labels, its recorded
 * message boxes, the saved files and the log. The window tests share a fixture that starts the
 * window; those that run a generation set the fake service's reply first, start the run, and wait
 * for idle before they look at results. Message boxes are recorded in a list that grows over a
 * test, so some tests clear it before the step they check. The tests outside the fixture cover
 * wheel arithmetic, the refusal texts and a window whose engine failed to start.
 */
#include "app/image_generator_gui.h"
#include "credentials/credential_texts.h"
#include "app/window_layout.h"
#include "ui/domain_selector.h"
#include "ui/generation_panel.h"
#include "ui/image_viewer.h"
#include "ui/prompt_history.h"
#include "ui/prompt_panel.h"
#include "ui/service_indicators.h"
#include "ui/style_selector.h"
#include "ui/wheel_scroll_area.h"

#include "support/core/fake_pollinations.h"
#include "support/core/log_capture.h"
#include "support/core/service_fakes.h"
#include "support/ui/app_harness.h"
#include "support/ui/service_labels.h"

#include <QComboBox>
#include <QDir>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace zorblax;
using namespace std::chrono_literals;

namespace {

// The refusal of a locked DALL-E entry, as the user reads it.
const QString kDalleRefusal = QStringLiteral(
    "DALL-E is not available. Please configure OPENAI_API_KEY in your .env file.\n"
    "Or enter it in Edit > Settings (Ctrl+,): it takes effect at once, no restart needed.");

// The refusal of Stable Diffusion without a token, as the user reads it.
const QString kNoTokenRefusal = QStringLiteral(
    "Stable Diffusion is not available.\n\nHUGGINGFACE_API_TOKEN not found in .env file.\n\nTo fix this:\n"
    "1. Get a token from: https://huggingface.co/settings/tokens\n"
    "2. Add to .env file: HUGGINGFACE_API_TOKEN=your_token_here\n"
    "3. Right-click the StableDiff status indicator and select 'Refresh Token Status'\n\n"
    "Or enter it in Edit > Settings (Ctrl+,): it takes effect at once, no restart needed.");

QString dalle_text() { return QString::fromStdString(credential_texts::dalle_unavailable_message()); }
QString stable_diffusion_text(KeyProblem problem, const QString& error) {
    return QString::fromStdString(credential_texts::stable_diffusion_unavailable_message(problem, error.toStdString()));
}

class MainWindowTest : public test::WindowTest {
protected:
    void SetUp() override { start_window_with_pollinations(); }

    // Replaces the whole prompt, so a second call in one test does not append to the first text.
    void type_prompt(const QString& text) { gui->layout().prompt_panel()->prompt_text()->setPlainText(text); }
    // A combo box that is not editable keeps its old choice when no entry matches the text, so
    // callers pass the exact label, including the form it has while the service is unavailable.
    void select_service(const QString& label) { gui->layout().generation_panel()->service_combo()->setCurrentText(label); }
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files); }
    // Returned by reference so that a test can empty the record between steps.
    std::vector<test::RecordingDesktop::Entry>& messages() { return app->desktop.messages; }

    // As a member it exists before SetUp runs, so lines logged while the window starts are
    // captured too.
    test::LogCapture log;
};

}  // namespace

TEST_F(MainWindowTest, WindowHasItsTitleSizeMenusAndTabs) {
    EXPECT_EQ(gui->layout().root()->windowTitle(), "Zorblax Me Image Generater 0.8.9");
    // The design's size where the screen holds it (the offscreen screen may be smaller).
    const QSize available = gui->layout().root()->screen()->availableGeometry().size();
    EXPECT_EQ(gui->layout().root()->minimumSize(), fitted_window_size(QSize(1400, 865), available));
    QStringList menus;
    // The entries of all menus go into one flat list as "text|shortcut", so a changed order fails
    // as well as a changed name. An entry without a shortcut ends in "|", and a separator would
    // appear as a bare "|".
    QStringList entries;
    for (QAction* menu : gui->layout().root()->menuBar()->actions()) {
        menus << menu->text();
        for (QAction* a : menu->menu()->actions()) entries << a->text() + "|" + a->shortcut().toString();
    }
    EXPECT_EQ(menus, (QStringList{"File", "Edit", "Help"}));
    EXPECT_EQ(entries, (QStringList{"Open Image...|Ctrl+O", "Save Image|Ctrl+S", "Add Folder to Gallery...|", "Exit|Ctrl+Q", "Clear Prompt|Ctrl+L",
                                    "Settings...|Ctrl+,", "API Troubleshooting|", "About|"}));
    EXPECT_EQ(gui->layout().notebook()->tabText(0), "Current Image");
    EXPECT_EQ(gui->layout().notebook()->tabText(1), "Prompt History");
    EXPECT_EQ(gui->layout().notebook()->tabText(2), "Gallery");
}

// A box opened from inside a menu's click handling would run its event loop while the
// menu is still at work; the entries that open one wait until the menu is done.
TEST_F(MainWindowTest, MenuEntriesThatOpenABoxWaitForTheMenu) {
    QMenu* file = gui->layout().root()->menuBar()->actions()[0]->menu();
    QAction* save = file->actions()[1];
    ASSERT_EQ(save->text(), "Save Image");
    app->desktop.messages.clear();
    // trigger() runs directly connected slots before it returns, so an empty record on the next
    // line shows that the box was put off.
    save->trigger();
    EXPECT_TRUE(app->desktop.messages.empty());
    // Delivers just the queued slot calls, for all receivers, without running a full event loop.
    // The warning appearing here therefore means that the entry posts its work as a queued call.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    ASSERT_EQ(app->desktop.kinds(), QStringList{"warning"});
    EXPECT_EQ(app->desktop.messages[0].text, "No image to save");
}

TEST_F(MainWindowTest, MissingServicesLockGeminiFeaturesAndMarkTheServiceList) {
    EXPECT_EQ(gui->layout().status_label()->text(),
              "Generator initialised - Pollinations ready, but Gemini-dependent features are disabled");
    EXPECT_FALSE(gui->layout().prompt_panel()->random_prompt_btn()->isEnabled());
    EXPECT_FALSE(gui->layout().prompt_panel()->generate_prompt_btn()->isEnabled());
    EXPECT_FALSE(gui->layout().generation_panel()->zorblax_enabled());
    EXPECT_TRUE(gui->layout().generation_panel()->generate_enabled());
    // Services without a key stay in the list under their unavailable labels instead of vanishing.
    // They can still be chosen, and pressing Generate then explains what is missing, as
    // RefusalsNeverSetTheBusyState checks.
    QStringList labels;
    for (int i = 0; i < gui->layout().generation_panel()->service_combo()->count(); ++i) labels << gui->layout().generation_panel()->service_combo()->itemText(i);
    EXPECT_EQ(labels, (QStringList{service_labels::kPollinations, service_labels::kDalleUnavailable,
                                   service_labels::kStableDiffusionUnavailable,
                                   service_labels::kGeminiImageUnavailable}));
    // The box and the indicator may come only after the window is ready, so both are polled for up
    // to 3 seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return app->dialog_shown("WARNING: API Configuration Issues"); }, 3000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return gui->layout().service_indicators()->gemini_status()->text() == "Gemini: \u2717"; },
                                3000));
}

TEST_F(MainWindowTest, GeneratesSavesAndShowsAnImage) {
    fake.set_reply({200, "image/jpeg", test::jpeg_bytes(16, 12)});
    // The spaces and the line break around the prompt are there to be trimmed: the history and the
    // log below must both hold "a lighthouse at dawn".
    type_prompt("  a lighthouse at dawn \n");
    gui->layout().generation_panel()->format_combo()->setCurrentText("JPG");
    gui->generation().generate_image_threaded();
    // The busy state must be set by the time the call returns, since that is what blocks a second
    // press. These checks belong before wait_idle(), which lets the run finish and replaces the
    // texts.
    EXPECT_TRUE(gui->busy().operation_running());
    EXPECT_EQ(gui->layout().status_label()->text(), "Generating image with POLLINATIONS...");
    EXPECT_EQ(gui->layout().progress_label()->text(), "Generating image...");
    ASSERT_TRUE(app->wait_idle());
    EXPECT_TRUE(gui->layout().status_label()->text().startsWith("Image generated successfully in "));
    EXPECT_TRUE(messages().empty());
    ASSERT_EQ(files().size(), 1);
    EXPECT_TRUE(files().front().startsWith("image-generator-custom@"));
    EXPECT_TRUE(files().front().endsWith(".jpg"));
    // The reader has to recognise the file's bytes to name a format, so this checks the content
    // and not just the ".jpg" ending. Qt calls the format "jpeg" whichever suffix is used.
    EXPECT_EQ(QImageReader(dir.filePath(files().front())).format(), "jpeg");
    // 16 by 12 is the size given to the fake reply, which ties the displayed image to this run.
    EXPECT_EQ(gui->current_image().image().size(), QSize(16, 12));
    EXPECT_EQ(gui->layout().prompt_history()->prompts(), QStringList{"a lighthouse at dawn"});
    EXPECT_EQ(gui->layout().notebook()->currentIndex(), 0);
    EXPECT_TRUE(gui->layout().progress_label()->text().isEmpty());
    EXPECT_TRUE(log.contains("FINAL PROMPT: a lighthouse at dawn"));
    EXPECT_TRUE(log.contains("SERVICE: POLLINATIONS"));
    EXPECT_TRUE(log.contains("SAVED AS: " + files().front().toStdString()));
    EXPECT_NE(log.text().find("Image generated in "), std::string::npos);
}

// A 503 from the service must reach the user as exactly one error box with the engine's wording.
// The run still ends normally: the window becomes idle, nothing is written to the folder, and
// Generate is enabled again.
TEST_F(MainWindowTest, FailedRunShowsTheEngineMessageAndKeepsTheWindowUsable) {
    fake.set_reply({503, "application/json", "{}"});
    type_prompt("storm");
    gui->generation().generate_image_threaded();
    ASSERT_TRUE(app->wait_idle());
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].kind, "error");
    EXPECT_EQ(messages()[0].title, "Error");
    EXPECT_EQ(messages()[0].text,
              "Pollinations Server Error: The service is experiencing issues. Please try again later.");
    EXPECT_TRUE(files().isEmpty());
    EXPECT_TRUE(gui->layout().generation_panel()->generate_enabled());
}

// Status 200 alone is not success. A reply that holds no image ends in a message of its own,
// different from the server error above.
TEST_F(MainWindowTest, NonImageReplyReportsNoImage) {
    fake.set_reply({200, "text/html", "<html></html>"});
    type_prompt("storm");
    gui->generation().generate_image_threaded();
    ASSERT_TRUE(app->wait_idle());
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text, "Failed to generate image - no image returned");
}

TEST_F(MainWindowTest, RefusalsNeverSetTheBusyState) {
    struct Case {
        QString prompt;
        QString service;
        QString kind;
        QString title;
        QString text;
    };
    // The first prompt is only whitespace, which counts as empty even though the chosen service is
    // usable. The other two have a valid prompt and a service that lacks its key.
    const Case cases[] = {
        {" \n\t ", service_labels::kPollinations, "warning", "Warning", "Please enter a prompt first"},
        {"cat", service_labels::kDalleUnavailable, "error", "Error", kDalleRefusal},
        {"cat", service_labels::kStableDiffusionUnavailable, "error", "Error", kNoTokenRefusal},
    };
    for (const auto& c : cases) {
        // Without this the boxes of earlier rows would add up and the count of one would fail from
        // the second row on.
        messages().clear();
        type_prompt(c.prompt);
        select_service(c.service);
        gui->generation().generate_image_threaded();
        EXPECT_FALSE(gui->busy().operation_running());
        ASSERT_EQ(messages().size(), 1u) << c.text.toStdString();
        EXPECT_EQ(messages()[0].kind, c.kind);
        EXPECT_EQ(messages()[0].title, c.title);
        EXPECT_EQ(messages()[0].text, c.text);
        // Only the error rows fix the status text, as "Ready"; the warning row leaves it open.
        EXPECT_EQ(gui->layout().status_label()->text(), c.kind == "error" ? "Ready" : gui->layout().status_label()->text());
    }
    // Checked after the loop, so it covers every row: no refusal sent a request or left a file.
    EXPECT_TRUE(fake.requests().empty());
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(MainWindowTest, SecondPressWhileBusyDoesNothing) {
    // The 300 ms delay keeps the first run busy while the second press happens. That press is
    // dropped and not queued: after idle the history holds only "one" and there is one file.
    fake.set_reply({200, "image/jpeg", test::jpeg_bytes(), 300ms});
    type_prompt("one");
    gui->generation().generate_image_threaded();
    type_prompt("two");
    gui->generation().generate_image_threaded();
    ASSERT_TRUE(app->wait_idle());
    EXPECT_EQ(gui->layout().prompt_history()->prompts(), QStringList{"one"});
    EXPECT_EQ(files().size(), 1);
}

TEST_F(MainWindowTest, BusyStateLocksAndReleasesTheControls) {
    // Sets the state directly, with no run behind it. The given message goes to the status label,
    // while the progress label shows a text of its own.
    gui->busy().set_loading_state(true, "Working hard");
    EXPECT_TRUE(gui->busy().operation_running());
    EXPECT_FALSE(gui->layout().generation_panel()->generate_enabled());
    EXPECT_FALSE(gui->layout().prompt_panel()->random_prompt_btn()->isEnabled());
    EXPECT_EQ(gui->layout().progress_label()->text(), "Working...");
    EXPECT_EQ(gui->layout().progress_label()->palette().color(QPalette::Window), QColor("lightblue"));
    EXPECT_EQ(gui->layout().status_label()->text(), "Working hard");
    // The busy state does not lock everything: the prompt and the service list stay open to
    // changes during a run.
    EXPECT_TRUE(gui->layout().prompt_panel()->prompt_text()->isEnabled());
    EXPECT_TRUE(gui->layout().generation_panel()->service_combo()->isEnabled());

    gui->busy().set_loading_state(false);
    EXPECT_FALSE(gui->busy().operation_running());
    EXPECT_TRUE(gui->layout().generation_panel()->generate_enabled());
    // Releasing must not simply enable every control. This button was already off before the busy
    // state because Gemini has no key, and it has to stay off.
    EXPECT_FALSE(gui->layout().prompt_panel()->random_prompt_btn()->isEnabled()) << "Gemini is not usable";
    EXPECT_TRUE(gui->layout().progress_label()->text().isEmpty());
    EXPECT_NE(gui->layout().progress_label()->palette().color(QPalette::Window), QColor("lightblue"));
    EXPECT_EQ(gui->layout().status_label()->text(), "Ready");
}

TEST_F(MainWindowTest, ServiceListRebuildKeepsOnlyAnExactChoice) {
    select_service(service_labels::kDalleUnavailable);
    gui->generation().update_service_combo_availability();
    EXPECT_EQ(gui->layout().generation_panel()->service_combo()->currentText(), service_labels::kDalleUnavailable);
    // the entry as a list with DALL-E usable offers it; the rebuild will not offer it
    gui->layout().generation_panel()->set_service_availability(
        [](KeyedService credential) { return credential == KeyedService::OpenAI; });
    // Index 1 is the DALL-E entry, which now carries its usable label because the line above
    // filled the list as if OpenAI had a key. The rebuild uses the real availability and gives
    // that entry its unavailable label again. The old text then matches no entry, so the choice
    // falls back to Pollinations instead of staying on the same position.
    gui->layout().generation_panel()->service_combo()->setCurrentIndex(1);
    gui->generation().update_service_combo_availability();
    EXPECT_EQ(gui->layout().generation_panel()->service_combo()->currentText(), service_labels::kPollinations);
    EXPECT_EQ(gui->layout().generation_panel()->service_combo()->count(), 4);
}

// Outer whitespace is dropped before counting but inner spaces count: "two  words" is 3 + 2 + 5 =
// 10 characters. The second prompt starts with an emoji of four UTF-8 bytes, which QString stores
// as two units but which counts as one character: 1 + 1 + 2 = 4, where QString::size() would give
// 5. An empty prompt has 0 words, not 1.
TEST_F(MainWindowTest, WordCounterCountsTrimmedWordsAndCodePoints) {
    type_prompt("  two  words\n");
    EXPECT_EQ(gui->layout().prompt_panel()->word_count_label()->text(), "Words: 2 | Characters: 10");
    type_prompt("\xF0\x9F\x98\x80 ok");
    EXPECT_EQ(gui->layout().prompt_panel()->word_count_label()->text(), "Words: 2 | Characters: 4");
    gui->prompt_assistant().clear_prompt();
    EXPECT_EQ(gui->layout().prompt_panel()->word_count_label()->text(), "Words: 0 | Characters: 0");
}

// Qt reports 120 for one wheel notch, positive when the wheel turns away from the user, so the
// sign flips: 120 gives -1 and -240 gives 2. Less than a full notch gives 0 in both directions, as
// 60 and -119 show.
TEST(MouseWheel, WholeNotchesScrollWholeUnits) {
    EXPECT_EQ(WheelScrollArea::wheel_units(120), -1);
    EXPECT_EQ(WheelScrollArea::wheel_units(-240), 2);
    EXPECT_EQ(WheelScrollArea::wheel_units(60), 0);
    EXPECT_EQ(WheelScrollArea::wheel_units(-119), 0);
}

// Every refusal that sends people to the .env file keeps its text and names the
// Settings dialog after it; an error that is no key problem does not.
TEST(RefusalMessages, NameTheSettingsDialogAfterTheEnvFile) {
    const QString hint = "Or enter it in Edit > Settings (Ctrl+,): it takes effect at once, no restart needed.";
    struct Case {
        const char* name;
        QString text;
        QString design_end;  ///< the design's last line, now the one before the hint
    };
    const Case cases[] = {
        {"Dalle", dalle_text(),
         "DALL-E is not available. Please configure OPENAI_API_KEY in your .env file."},
        {"TokenMissing", stable_diffusion_text(KeyProblem::Missing, "missing"),
         "3. Right-click the StableDiff status indicator and select 'Refresh Token Status'"},
        {"TokenFormat", stable_diffusion_text(KeyProblem::Format, "format"),
         "3. Right-click the StableDiff status indicator and select 'Refresh Token Status'"},
        {"TokenRefused",
         stable_diffusion_text(KeyProblem::AuthenticationFailed, "refused"),
         "4. Right-click the StableDiff status indicator and select 'Refresh Token Status'"},
    };
    for (const auto& c : cases) {
        const QStringList lines = c.text.split('\n');
        // Stops this test before the indexing below could reach in front of the first line.
        ASSERT_GE(lines.size(), 2) << c.name;
        EXPECT_EQ(lines.back(), hint) << c.name;
        EXPECT_EQ(lines.at(lines.size() - 2).isEmpty() ? lines.at(lines.size() - 3) : lines.at(lines.size() - 2),
                  c.design_end)
            << c.name;
    }
    // A timeout is not cured by entering a key, so this text must not send the user to the dialog.
    EXPECT_FALSE(stable_diffusion_text(KeyProblem::Other, "Request timeout")
                     .contains("Settings"));
}

// The problem chooses the text. Missing, Format and AuthenticationFailed have a fixed third line,
// so a detail such as "(401)" does not show there; Other quotes the error, so "Request timeout"
// becomes "Error: Request timeout". The second line is blank, which is why the third is read at
// index 2.
TEST(StableDiffusionMessage, ChosenByTheTokenProblem) {
    const QString page = "https://huggingface.co/settings/tokens";
    struct Case {
        KeyProblem problem;
        QString error;
        QString third_line;
    };
    for (const auto& c : {Case{KeyProblem::Missing, "HUGGINGFACE_API_TOKEN not found in .env file",
                               "HUGGINGFACE_API_TOKEN not found in .env file."},
                          Case{KeyProblem::Format, "Invalid token format - should start with 'hf_'",
                               "Invalid token format detected."},
                          Case{KeyProblem::AuthenticationFailed, "Authentication failed (401)",
                               "Token authentication failed."},
                          Case{KeyProblem::Other, "Request timeout", "Error: Request timeout"}}) {
        const QStringList lines = stable_diffusion_text(c.problem, c.error).split('\n');
        EXPECT_EQ(lines[0], "Stable Diffusion is not available.");
        EXPECT_EQ(lines[2], c.third_line) << c.error.toStdString();
    }
    const auto u3 = stable_diffusion_text(KeyProblem::Format, "bad format").split('\n');
    EXPECT_EQ(u3[4], "Hugging Face tokens should start with 'hf_'.");
    EXPECT_EQ(u3[7], "1. Check your token at: " + page);
    const auto u5 = stable_diffusion_text(KeyProblem::Other, "Request timeout").split('\n');
    // Exactly five lines means that no list of repair steps and no Settings hint follow; the only
    // advice is to check the token again.
    EXPECT_EQ(u5.size(), 5);
    EXPECT_EQ(u5[4], "Right-click the StableDiff status indicator and select 'Refresh Token Status' to revalidate.");
}

TEST(FailedStart, FallbackLookAndTheQueuedErrorShown) {
    test::ScopedEnv env;
    test::ServiceFakes::clear_keys(env);
    test::LogCapture log;
    auto app = test::AppHarness::failing("no catalogue");
    // The window must become ready even though it has no engine; the rest of the test uses that
    // window.
    ASSERT_TRUE(app->wait_ready());
    ImageGeneratorGUI* gui = app->gui;
    EXPECT_EQ(gui->layout().status_label()->text(), "Initialization failed - check configuration");
    // No validation result exists, which is why the indicators below show "?". A key that was
    // checked and found missing shows a cross instead, as in
    // MissingServicesLockGeminiFeaturesAndMarkTheServiceList.
    EXPECT_FALSE(gui->session().validation().has_value());
    EXPECT_EQ(gui->session().engine(), nullptr);
    // The error is queued first and shown later, so the log line can be checked at once while the
    // box needs a wait.
    EXPECT_TRUE(log.contains("Pending error added: Fatal Initialization Error"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return app->dialog_shown("ERROR: Fatal Initialization Error"); }, 3000));
    EXPECT_EQ(gui->layout().domain_selector()->domain_tree()->topLevelItem(0)->text(0), "Generator not available");
    EXPECT_EQ(gui->layout().style_selector()->style_tree()->topLevelItem(0)->text(0), "Styles not available");
    EXPECT_EQ(gui->layout().service_indicators()->gemini_status()->text(), "Gemini: ?");
    EXPECT_EQ(gui->layout().service_indicators()->hf_status()->text(), "Stable Diffusion: ?");

    gui->layout().prompt_panel()->prompt_text()->setPlainText("cat");
    gui->generation().generate_image_threaded();
    // Guards back(), which must not be called on an empty vector. The newest entry is the one
    // compared, because the record may hold earlier boxes.
    ASSERT_FALSE(app->desktop.messages.empty());
    EXPECT_EQ(app->desktop.messages.back().text, "Image generator not available. Please restart the application.");
}
