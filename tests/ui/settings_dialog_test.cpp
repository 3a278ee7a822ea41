/*
 * Checks the settings dialog as a plain view: values, model lists, notes and check results are put
 * in through setters, and the user's wishes come out as signals or through values(). The tests
 * play the part of the dialog's owner, answering a check or save request by calling the matching
 * show method. Most of them work on a dialog that is not shown; the last one shows it and can save
 * a picture.
 */
#include "ui/settings_dialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace zorblax;

namespace {

class SettingsDialogTest : public ::testing::Test {
protected:
    SettingsDialog dialog;
};

TEST_F(SettingsDialogTest, KeysAreMaskedUntilShown) {
    for (const char* name : {"GEMINI_API_KEY", "OPENAI_API_KEY", "HUGGINGFACE_API_TOKEN"}) {
        QLineEdit* edit = dialog.line_edit(name);
        ASSERT_TRUE(edit) << name;
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password) << name;
        // Two clicks, because the button is a toggle: the first reveals the key and the second
        // must mask it again.
        QTest::mouseClick(dialog.show_toggle(name), Qt::LeftButton);
        EXPECT_EQ(edit->echoMode(), QLineEdit::Normal) << name;
        QTest::mouseClick(dialog.show_toggle(name), Qt::LeftButton);
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password) << name;
    }
    // A model name is no secret, so its field is readable from the start.
    EXPECT_EQ(dialog.line_edit("OPENAI_IMAGE_MODEL")->echoMode(), QLineEdit::Normal);
}

TEST_F(SettingsDialogTest, ValuesComeBackTrimmedUnderTheirNames) {
    // Only two settings are given. The others must still come back, empty, which the last two
    // checks cover.
    dialog.set_values({{"GEMINI_MODEL", "gemini-2.5-flash"}, {"HF_IMAGE_MODEL", "org/model"}});
    // The spaces are typed on purpose: "  sk-typed " must come back as "sk-typed", as a pasted key
    // often brings blanks along.
    QTest::keyClicks(dialog.line_edit("OPENAI_API_KEY"), "  sk-typed ");
    const auto values = dialog.values();
    EXPECT_EQ(values.value("OPENAI_API_KEY"), "sk-typed");
    EXPECT_EQ(values.value("GEMINI_MODEL"), "gemini-2.5-flash");
    EXPECT_EQ(values.value("HF_IMAGE_MODEL"), "org/model");
    EXPECT_EQ(values.value("ZORBLAX_IMAGES_DIR"), "");
    EXPECT_EQ(values.size(), SettingsDialog::setting_names().size());
}

TEST_F(SettingsDialogTest, ModelListKeepsTheTypedModel) {
    dialog.set_values({{"GEMINI_MODEL", "my-model"}});
    // Filling the list must neither replace the typed model nor add it: the box holds two entries
    // while its text is still "my-model".
    dialog.set_gemini_models({"gemini-2.5-flash", "gemini-2.5-pro"});
    EXPECT_EQ(dialog.gemini_model_box()->count(), 2);
    EXPECT_EQ(dialog.values().value("GEMINI_MODEL"), "my-model");
    // Picking from the list does replace the typed text.
    dialog.gemini_model_box()->setCurrentIndex(1);
    EXPECT_EQ(dialog.values().value("GEMINI_MODEL"), "gemini-2.5-pro");
}

TEST_F(SettingsDialogTest, CheckAndSaveAreRequestsAnsweredInTheDialog) {
    QSignalSpy checks(&dialog, &SettingsDialog::check_requested);
    QSignalSpy saves(&dialog, &SettingsDialog::save_requested);
    QTest::mouseClick(dialog.check_button(KeyedService::OpenAI), Qt::LeftButton);
    ASSERT_EQ(checks.count(), 1);
    EXPECT_EQ(checks.at(0).at(0).value<KeyedService>(), KeyedService::OpenAI);

    // The button is disabled while a check runs and comes back with the result, even when the
    // check failed.
    dialog.show_check_running(KeyedService::OpenAI);
    EXPECT_FALSE(dialog.check_button(KeyedService::OpenAI)->isEnabled());
    dialog.show_check_result(KeyedService::OpenAI, false, "Invalid API key");
    EXPECT_TRUE(dialog.check_button(KeyedService::OpenAI)->isEnabled());
    EXPECT_EQ(dialog.check_result(KeyedService::OpenAI)->text(), "Invalid API key");
    // A success without a text shows just the check mark, and it replaces the earlier error.
    dialog.show_check_result(KeyedService::OpenAI, true, {});
    EXPECT_EQ(dialog.check_result(KeyedService::OpenAI)->text(), QString::fromUtf8("\u2713"));

    QTest::mouseClick(dialog.save_button(), Qt::LeftButton);
    EXPECT_EQ(saves.count(), 1);
    dialog.show_save_error("Cannot save the settings to /x: Permission denied.");
    // isHidden looks at the label's own state. isVisible would be false here in any case, because
    // the dialog itself is not shown.
    EXPECT_FALSE(dialog.save_error_label()->isHidden());
}

TEST_F(SettingsDialogTest, OverrideNoteShowsOnlyWhenSet) {
    // The note belongs to one setting, so the label of another key must stay hidden. An empty note
    // hides the label again.
    dialog.set_override_note("OPENAI_API_KEY", "Set by the environment; a saved value takes effect once it is not.");
    EXPECT_FALSE(dialog.override_label("OPENAI_API_KEY")->isHidden());
    EXPECT_TRUE(dialog.override_label("GEMINI_API_KEY")->isHidden());
    dialog.set_override_note("OPENAI_API_KEY", "");
    EXPECT_TRUE(dialog.override_label("OPENAI_API_KEY")->isHidden());
}

// With ZORBLAX_SCREENSHOT_DIR set, saves a picture of the dialog for a person to look at.
TEST_F(SettingsDialogTest, Screenshot) {
    const QByteArray folder = qgetenv("ZORBLAX_SCREENSHOT_DIR");
    if (folder.isEmpty()) GTEST_SKIP() << "ZORBLAX_SCREENSHOT_DIR not set";
    dialog.set_values({{"GEMINI_API_KEY", "AIzaSyExample"}, {"GEMINI_MODEL", "gemini-2.5-flash"},
                       {"OPENAI_API_KEY", "sk-example"}});
    dialog.set_override_note("OPENAI_API_KEY", "Set in the environment, which wins over this dialog while it is set.");
    dialog.show_check_result(KeyedService::Gemini, true, {});
    dialog.show_check_result(KeyedService::OpenAI, true, "image model: gpt-image-1");
    dialog.show_check_result(KeyedService::HuggingFace, false, "HUGGINGFACE_API_TOKEN not found in .env file");
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The folder must already exist, since saving does not create it; a failed save fails the
    // test. The file name is fixed, so a new run replaces the old picture.
    EXPECT_TRUE(dialog.grab().save(QString::fromLocal8Bit(folder) + "/settings_dialog.png"));
}

}  // namespace
