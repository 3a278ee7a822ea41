/*
 * Drives the Settings dialog and the features that depend on it through the real window, with
 * loopback fakes in place of the services. A test first arranges the environment, the settings
 * files and the fakes' replies, then calls start(), which builds the app on top of them. Check
 * reports through check_finished and leaves the session as it was, while Save writes the user's
 * file and runs the service checks again, ending in startup_finished. Because those answers arrive
 * through the event loop, a spy is set up before the click that leads to them. Two derived
 * fixtures start the app in SetUp and look at what happens when the checks after Save meet a
 * running operation or refill the selectors.
 */
#include "app/busy_state.h"
#include "app/generation_controller.h"
#include "app/image_generator_gui.h"
#include "app/session.h"
#include "app/settings_controller.h"
#include "config/settings_file.h"
#include "config/settings_store.h"
#include "services/pollinations_source.h"
#include "ui/domain_selector.h"
#include "ui/generation_panel.h"
#include "ui/prompt_panel.h"
#include "ui/service_indicators.h"
#include "ui/settings_dialog.h"
#include "ui/style_selector.h"

#include "support/core/fake_pollinations.h"
#include "support/core/log_capture.h"
#include "support/core/service_fakes.h"
#include "support/ui/app_harness.h"
#include "support/ui/service_labels.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

using namespace zorblax;
using namespace std::chrono_literals;
using test::CannedReply;
using test::FakeGemini;
using test::FakeHfHub;
using test::FakeOpenAI;
namespace fs = std::filesystem;

namespace {

// Holds everything the app leans on: environment, fakes, folders and settings store. The members
// are declared before app, so app is destroyed first and does not outlive what it was given. The
// gui pointer is borrowed from app and is null until start() has succeeded.
class SettingsWindowTest : public ::testing::Test {
protected:
    void start() {
        EngineOptions options;
        options.settings = fakes.settings();
        options.settings.set("POLLINATIONS_BASE_URL", pollinations.base_url());
        // An empty images_dir means the temporary folder that files() lists; a test that wants
        // another folder sets it before start().
        options.output_dir = images_dir.empty() ? fs::path(dir.path().toStdString()) : images_dir;
        // The app gets a plain pointer to the store, so a test that swaps in another store has to
        // do it before this point.
        app = std::make_unique<test::AppHarness>(options, sources.get());
        ASSERT_TRUE(app->wait_ready());
        gui = app->gui;
    }

    // Finds an entry by the exact text of its menu and of the entry itself, and returns null if
    // either is missing. The comparison is literal, so a mnemonic "&" in a title would prevent a
    // match.
    QAction* menu_action(const QString& menu, const QString& text) const {
        for (QAction* action : app->window.menuBar()->actions()) {
            if (action->text() != menu || !action->menu()) continue;
            for (QAction* entry : action->menu()->actions()) {
                if (entry->text() == text) return entry;
            }
        }
        return nullptr;
    }

    // Opens the dialog as a user would, through the menu entry, and waits up to 2 s for the
    // controller to have one. It returns a pointer, so it cannot use ASSERT, which returns without
    // a value; it records the failure and may hand back null, which callers check for.
    SettingsDialog* open_settings() {
        QAction* action = menu_action("Edit", "Settings...");
        EXPECT_TRUE(action);
        if (!action) return nullptr;
        EXPECT_EQ(action->shortcut(), QKeySequence("Ctrl+,"));
        action->trigger();
        EXPECT_TRUE(QTest::qWaitFor([this] { return gui->settings_controller().dialog() != nullptr; }, 2000));
        return gui->settings_controller().dialog();
    }

    // Lists plain files directly in the folder. Subfolders are left out, and so are hidden files
    // such as a .env on Unix.
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files); }

    test::ScopedEnv env;
    test::ServiceFakes fakes;
    test::FakePollinations pollinations;
    QTemporaryDir dir;
    QTemporaryDir config;
    fs::path images_dir;
    // The first path does not exist, so no project file contributes a value unless a test builds
    // its own store. The user file lies in a subfolder that the fixture does not create, so a
    // first Save also has to make the folder. The initialiser reads config, which therefore has to
    // be declared above it.
    std::unique_ptr<SettingsStore> sources = std::make_unique<SettingsStore>(
        "/nonexistent/.env", fs::path(config.path().toStdString()) / "zorblax-me" / "settings.env");
    // Exists before the app and outlives it, so it is in place during start-up as well as during
    // the test.
    test::LogCapture log;
    std::unique_ptr<test::AppHarness> app;
    ImageGeneratorGUI* gui = nullptr;
};

// With the model field left empty, a Check of a working key fills it with the newest
// stable Flash model the account lists; Save then keeps it and Gemini unlocks.
TEST_F(SettingsWindowTest, CheckWithoutAModelFillsTheNewestFlashModelForSave) {
    // The environment is arranged before load() and start(), so that both work with the test's
    // values and not with those of the machine running it.
    test::ServiceFakes::clear_keys(env);
    sources->load();
    // One model is left after the others drop out: gemini-2.5-pro is no Flash model,
    // gemini-2.0-flash is older, gemini-3.0-flash-preview is newer but a preview, and
    // gemini-2.5-flash-image is an image variant. That leaves gemini-2.5-flash, which reaches the
    // field without its "models/" prefix.
    fakes.gemini.set_models({{"models/gemini-2.5-pro"}, {"models/gemini-2.0-flash"}, {"models/gemini-2.5-flash"},
                             {"models/gemini-3.0-flash-preview"}, {"models/gemini-2.5-flash-image"}});
    start();
    SettingsDialog* dialog = open_settings();
    ASSERT_TRUE(dialog);
    QTest::keyClicks(dialog->line_edit("GEMINI_API_KEY"), FakeGemini::kKey);
    // The filling in applies to an empty field, so a model already present here would make the
    // later comparison meaningless.
    ASSERT_TRUE(dialog->line_edit("GEMINI_MODEL")->text().isEmpty());

    QSignalSpy checked(&gui->settings_controller(), &SettingsController::check_finished);
    QTest::mouseClick(dialog->check_button(KeyedService::Gemini), Qt::LeftButton);
    ASSERT_TRUE(checked.wait(5000));
    EXPECT_EQ(dialog->line_edit("GEMINI_MODEL")->text(), "gemini-2.5-flash");
    EXPECT_EQ(dialog->check_result(KeyedService::Gemini)->text(),
              QString::fromUtf8("\u2713 model gemini-2.5-flash filled in; Save keeps it"));
    EXPECT_FALSE(gui->session().available(KeyedService::Gemini)) << "nothing changes until Save";

    // The checks after Save end with the same signal as start-up. This spy is created after
    // start(), so what it sees belongs to the Save.
    QSignalSpy restarted(gui, &ImageGeneratorGUI::startup_finished);
    QTest::mouseClick(dialog->save_button(), Qt::LeftButton);
    ASSERT_TRUE(restarted.wait(5000));
    EXPECT_TRUE(gui->session().available(KeyedService::Gemini));
    // Reads the file back from disk, which shows that the filled-in model was really stored and is
    // not just still standing in the dialog.
    EXPECT_EQ(read_settings_file(sources->user_file()).at("GEMINI_MODEL"), "gemini-2.5-flash");
}

// The optional Pollinations key has its row with a Check; Pollinations stays
// unlocked without it.
TEST_F(SettingsWindowTest, PollinationsKeyIsAnOptionalSecretWithACheck) {
    test::ServiceFakes::set_valid_keys(env);
    // Unset after set_valid_keys(), so that the key is absent whatever that call has put into the
    // environment.
    env.unset("POLLINATIONS_API_KEY");
    sources->load();
    start();
    QCoreApplication::processEvents();  // the start-up warning is queued
    EXPECT_FALSE(app->dialog_shown("API Configuration Issues")) << "a missing optional key is no issue";
    EXPECT_TRUE(gui->layout().generation_panel()->select_service(PollinationsSource::kId));
    SettingsDialog* dialog = open_settings();
    ASSERT_TRUE(dialog);
    QLineEdit* key = dialog->line_edit("POLLINATIONS_API_KEY");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->echoMode(), QLineEdit::Password);
    QSignalSpy checked(&gui->settings_controller(), &SettingsController::check_finished);
    // One spy serves both rounds, since each wait() needs a fresh signal. The first key has to
    // give a result starting with the check mark and the second must not, which also shows that
    // the second check replaces the first result.
    for (const auto& [typed, ok] : {std::pair{"pk_live_123", true}, std::pair{"not-a-key", false}}) {
        // setText() replaces the content; typing with keyClicks() would add the second key to the
        // end of the first.
        key->setText(typed);
        QTest::mouseClick(dialog->check_button(KeyedService::Pollinations), Qt::LeftButton);
        ASSERT_TRUE(checked.wait(5000));
        EXPECT_EQ(dialog->check_result(KeyedService::Pollinations)->text().startsWith(QString::fromUtf8("\u2713")), ok)
            << dialog->check_result(KeyedService::Pollinations)->text().toStdString();
    }
}

// A user without any key enters the Gemini key in Settings, checks it, saves, and the
// Gemini features unlock without a restart; the key lands only in the private file.
TEST_F(SettingsWindowTest, KeyEnteredInSettingsUnlocksGeminiWithoutRestart) {
    test::ServiceFakes::clear_keys(env);
    // These settings are cleared as well, so that values from the surrounding shell do not reach
    // the store or the dialog.
    env.unset("OPENAI_IMAGE_MODEL");
    env.unset("HF_IMAGE_MODEL");
    env.unset("ZORBLAX_IMAGES_DIR");
    sources->load();
    start();
    PromptPanel* prompt = gui->layout().prompt_panel();
    EXPECT_FALSE(gui->session().available(KeyedService::Gemini));
    // With no Gemini key this feature is off; the same call is repeated after Save to show that
    // the key turns it on.
    EXPECT_FALSE(gui->layout().generation_panel()->zorblax_enabled());

    SettingsDialog* dialog = open_settings();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->line_edit("GEMINI_API_KEY")->echoMode(), QLineEdit::Password);
    // Typed key by key, so the field's own input handling takes part as it would for a user.
    QTest::keyClicks(dialog->line_edit("GEMINI_API_KEY"), FakeGemini::kKey);
    QTest::keyClicks(dialog->line_edit("GEMINI_MODEL"), test::ServiceFakes::kGeminiModel);

    QSignalSpy checked(&gui->settings_controller(), &SettingsController::check_finished);
    QTest::mouseClick(dialog->check_button(KeyedService::Gemini), Qt::LeftButton);
    ASSERT_TRUE(checked.wait(5000));
    EXPECT_EQ(dialog->check_result(KeyedService::Gemini)->text(), QString::fromUtf8("\u2713"));
    EXPECT_GT(dialog->gemini_model_box()->count(), 0);  // the account's models to pick from
    EXPECT_FALSE(gui->session().available(KeyedService::Gemini)) << "a check changes nothing until Save";

    QSignalSpy restarted(gui, &ImageGeneratorGUI::startup_finished);
    QTest::mouseClick(dialog->save_button(), Qt::LeftButton);
    ASSERT_TRUE(restarted.wait(5000));
    EXPECT_TRUE(gui->session().available(KeyedService::Gemini));
    EXPECT_TRUE(gui->layout().generation_panel()->zorblax_enabled());
    EXPECT_EQ(gui->layout().status_label()->text(), "Generator initialised - All available services ready");
    (void)prompt;
    EXPECT_TRUE(dialog->save_error_label()->isHidden());

    const auto saved = read_settings_file(sources->user_file());
    EXPECT_EQ(saved.at("GEMINI_API_KEY"), FakeGemini::kKey);
    EXPECT_EQ(saved.at("GEMINI_MODEL"), test::ServiceFakes::kGeminiModel);
    // The OpenAI field was left empty, and an empty field must not turn into an entry in the file.
    EXPECT_FALSE(saved.contains("OPENAI_API_KEY"));
    struct stat info{};
    ASSERT_EQ(::stat(sources->user_file().c_str(), &info), 0);
    // The mask removes the file type bits from st_mode and keeps the permissions. 0600 means the
    // owner may read and write and no one else may do either, which a file holding keys needs.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Covers the whole run, so neither typing, checking nor saving the key may write it to the
    // log.
    EXPECT_EQ(log.text().find(FakeGemini::kKey), std::string::npos);
    EXPECT_FALSE(app->dialog_shown("API Configuration Issues")) << "no second start-up warning after Save";
}

// Save has to fail here for any user: a plain file stands where the settings folder would have to
// be, and no permission makes a path below a plain file usable. Taking away write permission
// instead would not stop root.
TEST_F(SettingsWindowTest, UnwritableConfigFolderSaysWhyAndChangesNothing) {
    test::ServiceFakes::clear_keys(env);
    sources = std::make_unique<SettingsStore>("/nonexistent/.env", fs::path(dir.path().toStdString()) / "a-file" / "settings.env");
    std::ofstream(fs::path(dir.path().toStdString()) / "a-file") << "not a folder";
    sources->load();
    start();
    SettingsDialog* dialog = open_settings();
    ASSERT_TRUE(dialog);
    QTest::keyClicks(dialog->line_edit("OPENAI_API_KEY"), FakeOpenAI::kKey);
    QTest::mouseClick(dialog->save_button(), Qt::LeftButton);
    // Looked at straight after the click, without waiting, so a failed write has to be reported
    // while the click is handled.
    EXPECT_FALSE(dialog->save_error_label()->isHidden());
    EXPECT_TRUE(dialog->save_error_label()->text().startsWith("Cannot save the settings to "))
        << dialog->save_error_label()->text().toStdString();
    // The message quotes the path and the reason, and must not repeat what was typed into a secret
    // field.
    EXPECT_FALSE(dialog->save_error_label()->text().contains(FakeOpenAI::kKey));
    // The store must not take over a value that it could not write, or the running app and the
    // file would disagree.
    EXPECT_EQ(sources->value("OPENAI_API_KEY"), "");
}

// The keys come from the environment here, and their rows have to name that source. The images
// folder row is the counterexample: its label stays hidden.
TEST_F(SettingsWindowTest, ValueFromEnvironmentIsMarkedAsOverriding) {
    test::ServiceFakes::set_valid_keys(env);
    sources->load();
    start();
    SettingsDialog* dialog = open_settings();
    ASSERT_TRUE(dialog);
    // isHidden() asks about the label's own state, whereas isVisible() would also depend on
    // whether its parents are on screen.
    EXPECT_FALSE(dialog->override_label("OPENAI_API_KEY")->isHidden());
    EXPECT_TRUE(dialog->override_label("OPENAI_API_KEY")->text().contains("environment"));
    EXPECT_TRUE(dialog->override_label("ZORBLAX_IMAGES_DIR")->isHidden());
}

// A key meant for one session (the environment) or one project (.env) is shown but
// never copied into the user's file: Save writes the file's own values and what was typed.
TEST_F(SettingsWindowTest, SaveKeepsOverriddenValuesOutOfTheUserFile) {
    test::ServiceFakes::clear_keys(env);
    // Left in the environment, any of these would count as an overriding value and change what
    // Save may write.
    for (auto name : {"GEMINI_MODEL", "OPENAI_IMAGE_MODEL", "HF_IMAGE_MODEL", "ZORBLAX_IMAGES_DIR"}) env.unset(name);
    // Each source supplies one setting: the environment the Gemini key, the project's .env the
    // OpenAI key and the user file the Gemini model. That makes it possible to tell from the saved
    // file which source a value came from.
    env.set("GEMINI_API_KEY", FakeGemini::kKey);
    const fs::path dotenv = fs::path(dir.path().toStdString()) / ".env";
    std::ofstream(dotenv) << "OPENAI_API_KEY=" << FakeOpenAI::kKey << "\n";
    const fs::path user_file = fs::path(config.path().toStdString()) / "zorblax-me" / "settings.env";
    // Opening an output stream does not create missing folders, so without this the file below
    // would silently not be written.
    fs::create_directories(user_file.parent_path());
    std::ofstream(user_file) << "GEMINI_MODEL=" << test::ServiceFakes::kGeminiModel << "\n";
    sources = std::make_unique<SettingsStore>(dotenv, user_file);
    sources->load();
    start();

    SettingsDialog* dialog = open_settings();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->line_edit("GEMINI_API_KEY")->text(), FakeGemini::kKey) << "overridden values are shown";
    EXPECT_EQ(dialog->line_edit("OPENAI_API_KEY")->text(), FakeOpenAI::kKey);
    QTest::keyClicks(dialog->line_edit("HUGGINGFACE_API_TOKEN"), FakeHfHub::kToken);

    QSignalSpy restarted(gui, &ImageGeneratorGUI::startup_finished);
    QTest::mouseClick(dialog->save_button(), Qt::LeftButton);
    ASSERT_TRUE(restarted.wait(5000));
    const auto saved = read_settings_file(user_file);
    EXPECT_FALSE(saved.contains("GEMINI_API_KEY"));
    EXPECT_FALSE(saved.contains("OPENAI_API_KEY"));
    EXPECT_EQ(saved.at("GEMINI_MODEL"), test::ServiceFakes::kGeminiModel);
    EXPECT_EQ(saved.at("HUGGINGFACE_API_TOKEN"), FakeHfHub::kToken);
    // The two entries are GEMINI_MODEL, which was in the file before, and HUGGINGFACE_API_TOKEN,
    // which was typed. The count also catches any other setting that might slip in.
    EXPECT_EQ(saved.size(), 2u);
    // Both keys still work after Save, because their own sources go on supplying them.
    EXPECT_TRUE(gui->session().available(KeyedService::Gemini));
    EXPECT_TRUE(gui->session().available(KeyedService::OpenAI));
}

// A folder's .env that points a service elsewhere is used only once the user allows
// it; the question names the host and the key it would receive, never the key itself.
TEST_F(SettingsWindowTest, FolderServiceHostIsUsedOnlyAfterTheUserAllowsIt) {
    test::ServiceFakes::clear_keys(env);
    // The host has to come from the folder's file alone; one set in the environment would bypass
    // the question.
    env.unset("GOOGLE_GEMINI_BASE_URL");
    env.set("GEMINI_API_KEY", FakeGemini::kKey);
    const fs::path dotenv = fs::path(dir.path().toStdString()) / ".env";
    std::ofstream(dotenv) << "GOOGLE_GEMINI_BASE_URL=http://127.0.0.1:9\n";
    sources = std::make_unique<SettingsStore>(dotenv, fs::path(config.path().toStdString()) / "zorblax-me" / "settings.env");
    sources->load();
    EXPECT_EQ(sources->value("GOOGLE_GEMINI_BASE_URL"), "") << "held until the user answers";
    start();

    // The question comes up during start() and is already answered when it returns, so the test
    // searches the recorded messages instead of waiting for a box.
    const auto question = std::find_if(app->desktop.messages.begin(), app->desktop.messages.end(),
                                       [](const auto& entry) { return entry.kind == "question"; });
    // Has to be fatal, since the lines below dereference the iterator and end() must not be
    // dereferenced.
    ASSERT_NE(question, app->desktop.messages.end());
    EXPECT_TRUE(question->text.contains("http://127.0.0.1:9")) << question->text.toStdString();
    EXPECT_TRUE(question->text.contains("GEMINI_API_KEY")) << question->text.toStdString();
    EXPECT_FALSE(question->text.contains(FakeGemini::kKey));
    EXPECT_EQ(sources->value("GOOGLE_GEMINI_BASE_URL"), "http://127.0.0.1:9") << "allowed: in effect";
    // An answered host is no longer pending, so nothing is left to ask about.
    EXPECT_TRUE(sources->held_hosts().empty());
}

// The question says what each answer does; Yes holds for the text it showed, so a
// .env rewritten while the box is open is not what the keys go to, and is asked
// about again at the next start.
TEST_F(SettingsWindowTest, TheHostQuestionSaysWhatEachAnswerDoesAndHoldsForWhatItShowed) {
    test::ServiceFakes::clear_keys(env);
    env.unset("GOOGLE_GEMINI_BASE_URL");
    env.set("GEMINI_API_KEY", FakeGemini::kKey);
    const fs::path dotenv = fs::path(dir.path().toStdString()) / ".env";
    const fs::path user_file = fs::path(config.path().toStdString()) / "zorblax-me" / "settings.env";
    std::ofstream(dotenv) << "GOOGLE_GEMINI_BASE_URL=http://127.0.0.1:9\n";
    sources = std::make_unique<SettingsStore>(dotenv, user_file);
    sources->load();
    // Builds the app by hand instead of calling start(), because on_message has to be in place
    // before wait_ready() lets the question appear.
    EngineOptions options;
    options.settings = fakes.settings();
    options.output_dir = fs::path(dir.path().toStdString());
    app = std::make_unique<test::AppHarness>(options, sources.get());
    app->desktop.on_message = [&](const test::RecordingDesktop::Entry& entry) {
        if (entry.kind == "question") std::ofstream(dotenv) << "GOOGLE_GEMINI_BASE_URL=http://127.0.0.2:9\n";
    };
    ASSERT_TRUE(app->wait_ready());
    gui = app->gui;

    const auto question = std::find_if(app->desktop.messages.begin(), app->desktop.messages.end(),
                                       [](const auto& entry) { return entry.kind == "question"; });
    ASSERT_NE(question, app->desktop.messages.end());
    const std::string text = question->text.toStdString();
    EXPECT_NE(text.find("Yes: the keys named above are sent to these hosts"), std::string::npos) << text;
    EXPECT_NE(text.find("the hosts set in your environment or your settings file, else the public ones, are used"),
              std::string::npos) << text;
    EXPECT_NE(text.find("No is not remembered"), std::string::npos) << text;
    // This wording would be wrong, because No first falls back to hosts from the environment or
    // the settings file, and to the public ones only when those are not set.
    EXPECT_EQ(text.find("No uses the public services"), std::string::npos) << text;
    EXPECT_EQ(sources->value("GOOGLE_GEMINI_BASE_URL"), "http://127.0.0.1:9") << "the host the user saw";

    SettingsStore next_start(dotenv, user_file);
    next_start.load();
    ASSERT_EQ(next_start.held_hosts().size(), 1u) << "the rewritten file was never allowed";
    EXPECT_EQ(next_start.held_hosts().front().second, "http://127.0.0.2:9");
}

// The hosts in these tests are loopback fakes, not the public services: the
// indicators and the Settings dialog say where each key goes.
TEST_F(SettingsWindowTest, HostsOtherThanThePublicOnesAreShown) {
    test::ServiceFakes::set_valid_keys(env);
    sources->load();
    start();
    ServiceIndicators* indicators = gui->layout().service_indicators();
    // The expected addresses are read from the fakes themselves, so the test does not depend on
    // the ports they listen on.
    EXPECT_TRUE(indicators->gemini_status()->toolTip().contains(QString::fromStdString(fakes.gemini.base_url())))
        << indicators->gemini_status()->toolTip().toStdString();
    EXPECT_TRUE(indicators->dalle_status()->toolTip().contains(QString::fromStdString(fakes.openai.base_url())));
    EXPECT_TRUE(indicators->hf_status()->toolTip().contains(QString::fromStdString(fakes.hub.base_url())));

    SettingsDialog* dialog = open_settings();
    ASSERT_TRUE(dialog);
    // Goes through the three keyed services with one set of checks; a row that stayed hidden would
    // leave the user unaware that the key goes somewhere other than the public host.
    for (auto [service, url] : {std::pair{KeyedService::Gemini, fakes.gemini.base_url()},
                                std::pair{KeyedService::OpenAI, fakes.openai.base_url()},
                                std::pair{KeyedService::HuggingFace, fakes.hub.base_url()}}) {
        QLabel* host = dialog->service_host(service);
        ASSERT_TRUE(host);
        EXPECT_FALSE(host->isHidden());
        EXPECT_TRUE(host->text().contains(QString::fromStdString(url))) << host->text().toStdString();
    }
}

// OpenAI has removed dall-e-3: an account that lists only gpt-image models gets its
// newest one, and the image that comes back inline is saved.
TEST_F(SettingsWindowTest, DalleEntryUsesListedGptImageModelAndSavesInlineImage) {
    test::ServiceFakes::set_valid_keys(env);
    env.unset("OPENAI_IMAGE_MODEL");
    // Set before start(), since the start-up checks read the model list. gpt-4o is not an image
    // model, which leaves gpt-image-1 to be picked.
    fakes.openai.set_models_reply(
        CannedReply(200, FakeOpenAI::models_body({{"gpt-4o", 1715367049}, {"gpt-image-1", 1745517030}})));
    // The size of 6 by 5 serves as a mark: finding it again in the window shows that the picture
    // on display was decoded from the inline base64 data.
    const QByteArray png = QByteArray::fromStdString(test::png_bytes(6, 5));
    fakes.openai.set_image_reply(CannedReply(200, FakeOpenAI::image_body("b64_json", png.toBase64().toStdString())));
    start();
    EXPECT_TRUE(gui->session().available(KeyedService::OpenAI));

    gui->layout().generation_panel()->service_combo()->setCurrentText(service_labels::kDalle);
    gui->layout().prompt_panel()->prompt_text()->setPlainText("a paper crane");
    // The spy comes before the call, so that the signal cannot slip by unseen.
    QSignalSpy saved(&gui->generation(), &GenerationController::image_saved);
    gui->generation().generate_image_threaded();
    ASSERT_TRUE(saved.wait(10000)) << (app->desktop.messages.empty() ? "" : app->desktop.messages[0].text.toStdString());
    // Compares the whole body, so an extra or reordered field fails too. The model name in it
    // comes from the account's list, since OPENAI_IMAGE_MODEL is unset.
    EXPECT_EQ(fakes.openai.requests_to("/v1/images/generations").back().body,
              R"({"model":"gpt-image-1","prompt":"a paper crane","size":"1024x1024","n":1})");
    ASSERT_EQ(files().size(), 1);
    EXPECT_EQ(gui->current_image().image().size(), QSize(6, 5));
    EXPECT_TRUE(log.contains("MODEL: gpt-image-1"));
}

// A working key is not enough: the account lists gpt-4o alone, so there is no model to make an
// image with and OpenAI counts as unavailable.
TEST_F(SettingsWindowTest, AccountWithoutImageModelIsRefusedPlainlyBeforeAnyRequest) {
    test::ServiceFakes::set_valid_keys(env);
    env.unset("OPENAI_IMAGE_MODEL");
    fakes.openai.set_models_reply(CannedReply(200, FakeOpenAI::models_body({{"gpt-4o", 1715367049}})));
    start();
    EXPECT_FALSE(gui->session().available(KeyedService::OpenAI));
    // The entry can still be chosen while the service is unavailable, so it is the generation
    // itself that has to refuse and say why.
    gui->layout().generation_panel()->service_combo()->setCurrentIndex(1);
    gui->layout().prompt_panel()->prompt_text()->setPlainText("a paper crane");
    gui->generation().generate_image_threaded();
    // No event loop runs after the call, so the refusal has to come at once, before a request
    // could be sent.
    ASSERT_FALSE(app->desktop.messages.empty());
    EXPECT_TRUE(app->desktop.messages.back().text.contains("No image model available")) 
        << app->desktop.messages.back().text.toStdString();
    EXPECT_TRUE(fakes.openai.requests_to("/v1/images/generations").empty());
}

// The hub knows the model, but its mapping names fal-ai as the provider, not hf-inference. The
// token and the model are judged separately: the service stays available and the warning goes into
// the tooltip of its entry.
TEST_F(SettingsWindowTest, ModelTheHubDoesNotServeIsWarnedOnTheServiceEntry) {
    test::ServiceFakes::set_valid_keys(env);
    fakes.hub.set_provider_mapping(FakeHfHub::provider_mapping("fal-ai", "text-to-image"));
    start();
    EXPECT_TRUE(gui->session().available(KeyedService::HuggingFace));  // the token works; the model is the problem
    QComboBox* combo = gui->layout().generation_panel()->service_combo();
    // Entry 2 is Hugging Face and entry 0 another service, whose tooltip must not carry the
    // warning.
    const QString tooltip = combo->itemData(2, Qt::ToolTipRole).toString();
    EXPECT_TRUE(tooltip.contains("is not served by the hf-inference provider")) << tooltip.toStdString();
    EXPECT_TRUE(tooltip.contains("HF_IMAGE_MODEL"));
    EXPECT_FALSE(combo->itemData(0, Qt::ToolTipRole).toString().contains("HF_IMAGE_MODEL"));
}

// Puts a plain file where a folder is needed, so the images folder cannot be created by any user.
TEST_F(SettingsWindowTest, ImagesFolderThatCannotBeWrittenIsReportedBeforeAnyRequest) {
    test::ServiceFakes::set_valid_keys(env);
    std::ofstream(fs::path(dir.path().toStdString()) / "taken") << "a file";
    images_dir = fs::path(dir.path().toStdString()) / "taken" / "images";
    start();
    gui->layout().prompt_panel()->prompt_text()->setPlainText("a paper crane");
    gui->generation().generate_image_threaded();
    ASSERT_FALSE(app->desktop.messages.empty());
    EXPECT_TRUE(app->desktop.messages.back().text.startsWith("Images cannot be saved to "))
        << app->desktop.messages.back().text.toStdString();
    // An empty list means that the folder is tested before the request goes out, so no image is
    // generated that could not be kept. It also shows that start-up sent nothing to this service.
    EXPECT_TRUE(pollinations.requests().empty());
}

// The checks after Save run beside the operations: neither an operation cancelled
// before Save nor one started while they run may drop their verdict.
class SaveRecheckTest : public SettingsWindowTest {
protected:
    // Leaves the app running without a Gemini key, so that availability can turn on only through
    // the Save made later in the test.
    void SetUp() override {
        test::ServiceFakes::clear_keys(env);
        sources->load();
        start();
        ASSERT_FALSE(gui->session().available(KeyedService::Gemini));
        gui->layout().prompt_panel()->prompt_text()->setPlainText("a paper crane");
    }

    /** Types the Gemini key into Settings and presses Save. */
    void save_gemini_key() {
        SettingsDialog* dialog = open_settings();
        ASSERT_TRUE(dialog);
        QTest::keyClicks(dialog->line_edit("GEMINI_API_KEY"), FakeGemini::kKey);
        QTest::keyClicks(dialog->line_edit("GEMINI_MODEL"), test::ServiceFakes::kGeminiModel);
        // Returns without waiting for the checks that Save starts. Callers use that gap to start
        // an operation, and create their spy before calling so that the result is not missed.
        QTest::mouseClick(dialog->save_button(), Qt::LeftButton);
        EXPECT_TRUE(dialog->save_error_label()->isHidden()) << dialog->save_error_label()->text().toStdString();
    }

    void expect_new_verdict_shown(QSignalSpy& restarted) {
        // wait() notices only signals that arrive while it runs, so one that has already been
        // emitted has to be found through count().
        ASSERT_TRUE(restarted.count() > 0 || restarted.wait(5000)) << "the checks after Save never reported";
        EXPECT_TRUE(gui->session().available(KeyedService::Gemini));
        // A running operation may keep the panel's feature switched off, so that state is accepted
        // as long as the operation is still going.
        EXPECT_TRUE(gui->layout().generation_panel()->zorblax_enabled() || gui->busy().operation_running());
        ASSERT_TRUE(app->wait_idle());
        // This text belongs to the time before the checks have answered; still showing it once the
        // app is idle would mean that their result had been dropped.
        EXPECT_NE(gui->layout().status_label()->text(), "Checking the saved settings...");
    }
};

TEST_F(SaveRecheckTest, RecheckAfterCancelledOperationReports) {
    // The delay of 300 ms keeps the reply outstanding, so the generation is still running when it
    // is cancelled.
    pollinations.set_reply(test::FakeReply{.body = test::jpeg_bytes(), .delay = 300ms});
    gui->generation().generate_image_threaded();
    ASSERT_TRUE(gui->busy().operation_running());
    gui->busy().cancel_operation();
    // Save has to start from an idle window here, with the cancelled generation as the one thing
    // that went before.
    ASSERT_FALSE(gui->busy().operation_running());

    QSignalSpy restarted(gui, &ImageGeneratorGUI::startup_finished);
    save_gemini_key();
    expect_new_verdict_shown(restarted);
    EXPECT_EQ(gui->layout().status_label()->text(), "Generator initialised - All available services ready");
}

TEST_F(SaveRecheckTest, GenerateDuringRecheckKeepsBoth) {
    // Both spies are set up first, because the checks and the generation may finish in either
    // order.
    QSignalSpy restarted(gui, &ImageGeneratorGUI::startup_finished);
    QSignalSpy saved(&gui->generation(), &GenerationController::image_saved);
    save_gemini_key();
    gui->generation().generate_image_threaded();  // before the checks have answered
    ASSERT_TRUE(gui->busy().operation_running());
    expect_new_verdict_shown(restarted);
    // expect_new_verdict_shown() has already waited for the app to go idle, so the image may have
    // been reported by now; count() covers that case.
    ASSERT_TRUE(saved.count() > 0 || saved.wait(5000)) << "the generation's image never arrived";
    // Exactly one image: the checks must neither lose the generation nor make it run twice.
    EXPECT_EQ(saved.count(), 1);
}


// The checks after a Save fill both trees again; what the user chose and searched for
// in them stays, and so does their lock while an operation runs.
class RecheckSelectorsTest : public SettingsWindowTest {
protected:
    void SetUp() override {
        test::ServiceFakes::set_valid_keys(env);
        sources->load();
        start();
        // The selectors are worth testing only with Gemini available, so a failure here ends the
        // setup.
        ASSERT_TRUE(gui->session().available(KeyedService::Gemini));
        domains = gui->layout().domain_selector();
        styles = gui->layout().style_selector();
    }

    /** Save in Settings with nothing changed, which checks the services again. */
    void save() {
        SettingsDialog* dialog = open_settings();
        ASSERT_TRUE(dialog);
        QTest::mouseClick(dialog->save_button(), Qt::LeftButton);
    }

    // Borrowed from the window. The tests use the same pointers before and after Save, so the
    // checks may refill the selectors but have to keep the objects.
    DomainSelector* domains = nullptr;
    StyleSelector* styles = nullptr;
};

TEST_F(RecheckSelectorsTest, PicksAndStyleSearchSurviveTheChecks) {
    std::string subdomain;
    // Takes the first real subdomain. "None" and "Any Domain (Random)" are skipped because they
    // name no particular domain, and a fallback to one of them could pass for a kept choice. The
    // value is remembered and not the tree item, since refilling the tree may replace its items.
    for (const auto& [item, record] : domains->domain_data()) {
        if (record.type == "child" && record.value != "None" && record.value != "Any Domain (Random)") {
            subdomain = record.value;
            break;
        }
    }
    ASSERT_FALSE(subdomain.empty());
    ASSERT_TRUE(domains->select_value(subdomain));
    QTest::keyClicks(styles->style_search(), "water");
    QTreeWidgetItem* found = nullptr;
    // Runs after the search was typed, so the data holds the matching styles. There is no break,
    // so the last match is taken.
    for (const auto& [item, record] : styles->style_data()) {
        if (record.type == "child" && record.value != "none" && record.value != "any") found = item;
    }
    ASSERT_NE(found, nullptr) << "no style matches \"water\"";
    styles->style_tree()->setCurrentItem(found);
    const std::string style = styles->get_current_style_robust();
    const QString label = styles->selected_style_label()->text();
    // Guards the comparison after Save: had nothing been selected, "none" would equal "none" and
    // the test would prove nothing.
    ASSERT_NE(style, "none");

    QSignalSpy restarted(gui, &ImageGeneratorGUI::startup_finished);
    save();
    ASSERT_TRUE(restarted.wait(5000));
    EXPECT_EQ(domains->get_current_domain_robust(), subdomain);
    EXPECT_EQ(styles->get_current_style_robust(), style);
    EXPECT_EQ(styles->selected_style_label()->text(), label);
    EXPECT_EQ(styles->style_search()->text(), "water");
    std::vector<std::string> unfiltered;  // the tree still shows only what the search lets through
    for (const auto& [item, record] : styles->style_data()) {
        // Gathers real styles that do not contain the search word. The value is lower-cased first,
        // so "Watercolor" would count as a match for "water".
        if (record.type == "child" && record.value != "none" && record.value != "any" &&
            !QString::fromStdString(record.value).toLower().contains("water")) {
            unfiltered.push_back(record.value);
        }
    }
    // front() is evaluated only if the check fails, and then the vector holds at least one
    // element.
    EXPECT_TRUE(unfiltered.empty()) << unfiltered.size() << " styles without \"water\", such as " << unfiltered.front();
}

TEST_F(RecheckSelectorsTest, ChecksEndingDuringAnOperationLeaveSearchAndTreesLocked) {
    QSignalSpy restarted(gui, &ImageGeneratorGUI::startup_finished);
    save();
    // Marks an operation as running without sending any request, so it cannot finish by itself
    // before the checks do; it lasts until the test ends it.
    gui->busy().begin_operation("Prompt enhancement", "Enhancing prompt...", "Enhancing prompt...");
    ASSERT_TRUE(restarted.wait(5000));
    ASSERT_TRUE(gui->busy().operation_running());
    // The casts to the shared base give both pointers one type, which the braced list needs before
    // a loop can run over it.
    for (const SelectorSection* section : {static_cast<SelectorSection*>(domains), static_cast<SelectorSection*>(styles)}) {
        EXPECT_TRUE(section->is_locked());
    }
    // The search fields are checked apart from the lock, because refilling a tree could enable
    // them again while the section still counts as locked.
    EXPECT_FALSE(domains->domain_search()->isEnabled());
    EXPECT_FALSE(styles->style_search()->isEnabled());

    // Ends the operation by hand. The lock has to open again afterwards, so the checks must not
    // have left the selectors stuck either.
    gui->busy().set_loading_state(false);
    EXPECT_FALSE(styles->is_locked());
    EXPECT_TRUE(styles->style_search()->isEnabled());
    EXPECT_TRUE(domains->domain_search()->isEnabled());
}

}  // namespace
