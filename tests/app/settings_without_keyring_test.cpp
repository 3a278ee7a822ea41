#include "keyring_settings_fixture.h"

using namespace zorblax;
using test::FakeGemini;
using test::FakeOpenAI;

namespace {

// No keyring answers (no session bus here; ctest runs this again on a private bus with
// no Secret Service): keys go to the private settings file, and the dialog says so.
class SettingsWithoutKeyring : public test::KeyringSettingsTest {};

TEST_F(SettingsWithoutKeyring, KeysFallBackToThePrivateFileAndTheDialogSaysSo) {
    write_user_file("OPENAI_API_KEY=" + std::string(FakeOpenAI::kKey) + "\n");
    start();
    EXPECT_TRUE(gui->session().available(KeyedService::OpenAI)) << "the file's key is used at start";
    EXPECT_EQ(keys.state(), KeyringState::Absent);

    SettingsDialog* dialog = open_settings();
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->key_storage_notice()->isHidden());
    EXPECT_TRUE(dialog->key_storage_notice()->text().contains(QString::fromStdString(user_file().string())))
        << dialog->key_storage_notice()->text().toStdString();
    EXPECT_TRUE(dialog->key_storage_notice()->text().contains("readable only by you"));

    QTest::keyClicks(dialog->line_edit("GEMINI_API_KEY"), FakeGemini::kKey);
    QTest::keyClicks(dialog->line_edit("GEMINI_MODEL"), test::ServiceFakes::kGeminiModel);
    ASSERT_TRUE(save(dialog));
    EXPECT_TRUE(gui->session().available(KeyedService::Gemini));
    EXPECT_TRUE(gui->session().available(KeyedService::OpenAI));
    EXPECT_TRUE(dialog->save_error_label()->isHidden()) << dialog->save_error_label()->text().toStdString();

    const auto saved = read_settings_file(user_file());
    EXPECT_EQ(saved.at("GEMINI_API_KEY"), FakeGemini::kKey);
    EXPECT_EQ(saved.at("OPENAI_API_KEY"), FakeOpenAI::kKey);
    struct stat info{};
    ASSERT_EQ(::stat(user_file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_NE(log.text().find("No desktop keyring answered ("), std::string::npos);
    EXPECT_EQ(log.text().find(FakeGemini::kKey), std::string::npos);
}

}  // namespace
