#include "../keyring_settings_fixture.h"

#include "support/core/secret_service.h"
#include "ui/service_indicators.h"

using namespace zorblax;
using test::FakeGemini;
using test::FakeHfHub;
using test::FakeOpenAI;

namespace {

// Every test of this program runs against gnome-keyring-daemon on a private bus.
const bool kWorld = test::request_keyring_world(test::KeyringWorld::GnomeKeyring);

class SettingsWithKeyring : public test::KeyringSettingsTest {
protected:
    void SetUp() override {
        test::KeyringSettingsTest::SetUp();
        ASSERT_TRUE(kWorld);
        ASSERT_NE(test::keyring_world(), nullptr);
        ASSERT_EQ(test::keyring_world()->problem(), "");
        // Each test starts from an empty keyring.
        ASSERT_TRUE(test::finish([&](KeyStore::Done done) { keys.remove(secret_setting_names(), done); }));
    }
    void TearDown() override {
        if (locked_) {
            EXPECT_TRUE(test::keyring_world()->unlock()) << "the next tests need the keyring open";
        }
    }
    bool lock() {
        locked_ = test::keyring_world()->lock();
        return locked_;
    }

private:
    bool locked_ = false;
};

// A key typed in Settings goes to the keyring, not to the file, and works at once.
TEST_F(SettingsWithKeyring, TypedKeyGoesToTheKeyringNotTheFile) {
    start();
    SettingsDialog* dialog = open_settings();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->key_storage_notice()->isHidden());
    QTest::keyClicks(dialog->line_edit("GEMINI_API_KEY"), FakeGemini::kKey);
    QTest::keyClicks(dialog->line_edit("GEMINI_MODEL"), test::ServiceFakes::kGeminiModel);
    ASSERT_TRUE(save(dialog));
    EXPECT_TRUE(dialog->save_error_label()->isHidden()) << dialog->save_error_label()->text().toStdString();
    EXPECT_TRUE(gui->session().available(KeyedService::Gemini));

    const std::string file = user_file_text();
    EXPECT_EQ(file.find(FakeGemini::kKey), std::string::npos) << file;
    EXPECT_NE(file.find("GEMINI_MODEL=gemini-2.5-flash"), std::string::npos) << file;
    EXPECT_EQ(keyring({"GEMINI_API_KEY"}), (std::map<std::string, std::string>{{"GEMINI_API_KEY", FakeGemini::kKey}}));
    EXPECT_EQ(sources.origin("GEMINI_API_KEY"), SettingOrigin::Keyring);
}

// Keys left in the file from before move to the keyring on the next Save; the file
// keeps its other lines and no copy of a key.
TEST_F(SettingsWithKeyring, KeysInTheFileMoveToTheKeyringOnSave) {
    write_user_file("# my settings\nOPENAI_API_KEY=" + std::string(FakeOpenAI::kKey) + "\nHUGGINGFACE_API_TOKEN=" +
                    FakeHfHub::kToken + "\nGEMINI_MODEL=" + test::ServiceFakes::kGeminiModel + "\n");
    start();
    EXPECT_TRUE(gui->session().available(KeyedService::OpenAI));
    SettingsDialog* dialog = open_settings();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(save(dialog));  // no edits

    EXPECT_EQ(user_file_text(), "# my settings\nGEMINI_MODEL=gemini-2.5-flash\n");
    EXPECT_EQ(keyring(secret_setting_names()),
              (std::map<std::string, std::string>{{"HUGGINGFACE_API_TOKEN", FakeHfHub::kToken},
                                                  {"OPENAI_API_KEY", FakeOpenAI::kKey}}));
    EXPECT_TRUE(gui->session().available(KeyedService::OpenAI)) << "the key still works from the keyring";
    EXPECT_TRUE(gui->session().available(KeyedService::HuggingFace));
    EXPECT_EQ(dialog->line_edit("OPENAI_API_KEY")->text(), FakeOpenAI::kKey);
}

// At start the keyring's keys are used where the environment does not set the name;
// a key from the environment is never copied into the keyring by Save.
TEST_F(SettingsWithKeyring, KeyringKeysRankBelowTheEnvironmentAndSaveCopiesNone) {
    ASSERT_TRUE(test::finish([&](KeyStore::Done done) {
        keys.write({{"OPENAI_API_KEY", FakeOpenAI::kKey}, {"GEMINI_API_KEY", "AIza-from-the-keyring"}}, done);
    }));
    env.set("GEMINI_API_KEY", FakeGemini::kKey);
    env.set("GEMINI_MODEL", test::ServiceFakes::kGeminiModel);
    start();
    EXPECT_TRUE(gui->session().available(KeyedService::OpenAI));
    EXPECT_TRUE(gui->session().available(KeyedService::Gemini)) << "the environment's key, not the keyring's";
    EXPECT_EQ(sources.origin("OPENAI_API_KEY"), SettingOrigin::Keyring);
    EXPECT_EQ(sources.origin("GEMINI_API_KEY"), SettingOrigin::Environment);

    SettingsDialog* dialog = open_settings();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(save(dialog));
    EXPECT_EQ(keyring({"GEMINI_API_KEY"}).at("GEMINI_API_KEY"), "AIza-from-the-keyring");
    EXPECT_EQ(user_file_text().find(FakeGemini::kKey), std::string::npos);
}

// Clearing a key in Settings removes it from the keyring and the file alike.
TEST_F(SettingsWithKeyring, ClearedKeyLeavesEveryStore) {
    ASSERT_TRUE(test::finish([&](KeyStore::Done done) { keys.write({{"OPENAI_API_KEY", FakeOpenAI::kKey}}, done); }));
    start();
    EXPECT_TRUE(gui->session().available(KeyedService::OpenAI));
    SettingsDialog* dialog = open_settings();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->line_edit("OPENAI_API_KEY")->text(), FakeOpenAI::kKey);
    dialog->line_edit("OPENAI_API_KEY")->clear();
    ASSERT_TRUE(save(dialog));
    EXPECT_FALSE(gui->session().available(KeyedService::OpenAI));
    EXPECT_TRUE(keyring({"OPENAI_API_KEY"}).empty());
    EXPECT_EQ(user_file_text().find("OPENAI_API_KEY"), std::string::npos);
    EXPECT_EQ(sources.value("OPENAI_API_KEY"), "");
}

// A keyring that is there but locked, whose unlock prompt nobody answers, refuses the
// keys: Save says so and saves nothing, and no key goes to the plain file instead.
TEST_F(SettingsWithKeyring, LockedKeyringThatRefusesKeepsTheKeysOutOfTheFile) {
    start();
    ASSERT_TRUE(lock());
    SettingsDialog* dialog = open_settings();
    ASSERT_TRUE(dialog);
    QTest::keyClicks(dialog->line_edit("OPENAI_API_KEY"), FakeOpenAI::kKey);
    QTest::keyClicks(dialog->line_edit("GEMINI_MODEL"), test::ServiceFakes::kGeminiModel);
    QSignalSpy saved(&gui->settings_controller(), &SettingsController::saved);
    QTest::mouseClick(dialog->save_button(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->save_error_label()->isHidden(); }, 10000));
    const QString error = dialog->save_error_label()->text();
    EXPECT_TRUE(error.startsWith("The desktop keyring did not take the keys: ")) << error.toStdString();
    EXPECT_TRUE(error.endsWith("Nothing was saved.")) << error.toStdString();
    EXPECT_FALSE(error.contains(FakeOpenAI::kKey));
    EXPECT_TRUE(dialog->save_button()->isEnabled()) << "Save can be tried again";
    EXPECT_EQ(dialog->line_edit("OPENAI_API_KEY")->text(), FakeOpenAI::kKey) << "what was typed stays";
    EXPECT_EQ(saved.count(), 0);
    EXPECT_EQ(user_file_text(), "");
    EXPECT_EQ(sources.value("OPENAI_API_KEY"), "");
    EXPECT_TRUE(dialog->key_storage_notice()->isHidden()) << "a keyring answered: no fallback";
}

// A locked keyring whose unlock is dismissed gives no keys: the window says so and
// how to try again, rather than calling the keys invalid; Save reads them again.
TEST_F(SettingsWithKeyring, ALockedKeyringIsNamedAndSaveReadsTheKeysOnceUnlocked) {
    ASSERT_TRUE(test::finish([&](KeyStore::Done done) { keys.write({{"OPENAI_API_KEY", FakeOpenAI::kKey}}, done); }));
    ASSERT_TRUE(lock());
    start();
    EXPECT_FALSE(gui->session().available(KeyedService::OpenAI));
    const QString locked = SettingsController::keyring_refused_text();
    EXPECT_TRUE(locked.contains("locked or its unlock was refused")) << locked.toStdString();
    EXPECT_TRUE(locked.contains("Edit > Settings... and Save")) << locked.toStdString();
    EXPECT_EQ(gui->layout().status_label()->toolTip(), locked);
    EXPECT_TRUE(gui->layout().service_indicators()->dalle_status()->toolTip().contains(locked));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->dialog_shown("WARNING: Desktop Keyring Locked"); }, 2000));
    EXPECT_FALSE(app->dialog_shown("WARNING: API Configuration Issues")) << "the keys are not to blame";
    for (const auto& shown : app->dialogs.shown) {
        EXPECT_FALSE(shown.message.contains("invalid")) << shown.message.toStdString();
    }

    ASSERT_TRUE(test::keyring_world()->unlock());
    SettingsDialog* dialog = open_settings();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(save(dialog));
    EXPECT_TRUE(gui->session().available(KeyedService::OpenAI)) << "read again";
    EXPECT_FALSE(gui->settings_controller().keyring_refused());
    EXPECT_FALSE(gui->layout().service_indicators()->dalle_status()->toolTip().contains(locked));
}

}  // namespace
