/*
 * Drives the settings dialog through its widgets and checks what it shows, what it returns from
 * values() and which requests it signals. Values go in with set_values or key strokes and come
 * back as one map keyed by setting name. Checking a key and saving are only requests: the test
 * plays the owner and reports the outcome through the show_ methods. Two further groups build
 * their own dialogs, one after adding settings to the schema and one to measure the layout on the
 * current screen.
 */
#include "ui/settings_dialog.h"

#include "config/settings_schema.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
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
    // GoogleTest builds a new fixture for each test, so values, notes and results set in one test
    // do not reach the next.
    SettingsDialog dialog;
};

TEST_F(SettingsDialogTest, KeysAreMaskedUntilShown) {
    for (const char* name : {"GEMINI_API_KEY", "OPENAI_API_KEY", "HUGGINGFACE_API_TOKEN"}) {
        QLineEdit* edit = dialog.line_edit(name);
        ASSERT_TRUE(edit) << name;
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password) << name;
        QTest::mouseClick(dialog.show_toggle(name), Qt::LeftButton);
        EXPECT_EQ(edit->echoMode(), QLineEdit::Normal) << name;
        QTest::mouseClick(dialog.show_toggle(name), Qt::LeftButton);
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password) << name;
    }
    // A model name is no secret, so its field must not pick up the masking of the key fields.
    EXPECT_EQ(dialog.line_edit("OPENAI_IMAGE_MODEL")->echoMode(), QLineEdit::Normal);
}

TEST_F(SettingsDialogTest, ValuesComeBackTrimmedUnderTheirNames) {
    dialog.set_values({{"GEMINI_MODEL", "gemini-2.5-flash"}, {"HF_IMAGE_MODEL", "org/model"}});
    // The spaces are typed into the field, not passed to set_values, so the trimming seen below
    // covers what a user enters.
    QTest::keyClicks(dialog.line_edit("OPENAI_API_KEY"), "  sk-typed ");
    const auto values = dialog.values();
    EXPECT_EQ(values.value("OPENAI_API_KEY"), "sk-typed");
    EXPECT_EQ(values.value("GEMINI_MODEL"), "gemini-2.5-flash");
    EXPECT_EQ(values.value("HF_IMAGE_MODEL"), "org/model");
    EXPECT_EQ(values.value("ZORBLAX_IMAGES_DIR"), "");
    // The map holds an entry for every setting name, with an empty string for an unset one, so a
    // caller can tell a cleared value from a missing name.
    EXPECT_EQ(values.size(), SettingsDialog::setting_names().size());
}

TEST_F(SettingsDialogTest, ModelListKeepsTheTypedModel) {
    dialog.set_values({{"GEMINI_MODEL", "my-model"}});
    // Filling the list must not replace the text in the box. "my-model" is not among the two
    // entries and is still what values() returns, until an entry is picked: index 1 is
    // "gemini-2.5-pro".
    dialog.set_gemini_models({"gemini-2.5-flash", "gemini-2.5-pro"});
    EXPECT_EQ(dialog.gemini_model_box()->count(), 2);
    EXPECT_EQ(dialog.values().value("GEMINI_MODEL"), "my-model");
    dialog.gemini_model_box()->setCurrentIndex(1);
    EXPECT_EQ(dialog.values().value("GEMINI_MODEL"), "gemini-2.5-pro");
}

TEST_F(SettingsDialogTest, CheckAndSaveAreRequestsAnsweredInTheDialog) {
    QSignalSpy checks(&dialog, &SettingsDialog::check_requested);
    QSignalSpy saves(&dialog, &SettingsDialog::save_requested);
    QTest::mouseClick(dialog.check_button(KeyedService::OpenAI), Qt::LeftButton);
    ASSERT_EQ(checks.count(), 1);
    EXPECT_EQ(checks.at(0).at(0).value<KeyedService>(), KeyedService::OpenAI);

    // The button stays off while a check runs and comes back with the result, even a failed one,
    // so that the user can correct the key and try again.
    dialog.show_check_running(KeyedService::OpenAI);
    EXPECT_FALSE(dialog.check_button(KeyedService::OpenAI)->isEnabled());
    dialog.show_check_result(KeyedService::OpenAI, false, "Invalid API key");
    EXPECT_TRUE(dialog.check_button(KeyedService::OpenAI)->isEnabled());
    EXPECT_EQ(dialog.check_result(KeyedService::OpenAI)->text(), "Invalid API key");
    // Success without a message shows just a check mark, which also has to replace the error text
    // of the previous result.
    dialog.show_check_result(KeyedService::OpenAI, true, {});
    EXPECT_EQ(dialog.check_result(KeyedService::OpenAI)->text(), QString::fromUtf8("\u2713"));

    QTest::mouseClick(dialog.save_button(), Qt::LeftButton);
    EXPECT_EQ(saves.count(), 1);
    dialog.show_save_error("Cannot save the settings to /x: Permission denied.");
    // The dialog is not shown in this test, so isVisible() would be false for every child.
    // isHidden() tells whether the label itself was hidden, which is what matters here.
    EXPECT_FALSE(dialog.save_error_label()->isHidden());
}

TEST_F(SettingsDialogTest, OverrideNoteShowsOnlyWhenSet) {
    dialog.set_override_note("OPENAI_API_KEY", "Set by the environment; a saved value takes effect once it is not.");
    EXPECT_FALSE(dialog.override_label("OPENAI_API_KEY")->isHidden());
    EXPECT_TRUE(dialog.override_label("GEMINI_API_KEY")->isHidden());
    dialog.set_override_note("OPENAI_API_KEY", "");
    EXPECT_TRUE(dialog.override_label("OPENAI_API_KEY")->isHidden());
}

// The note over a Check button is laid out whole: never under the button, never cut.
TEST_F(SettingsDialogTest, ServiceHostNoteStaysClearOfItsCheckButton) {
    for (KeyedService service : {KeyedService::Gemini, KeyedService::OpenAI, KeyedService::HuggingFace}) {
        // The address is long enough to need more than one line, the case in which a layout may
        // give a label too little height.
        dialog.set_service_host(service, "http://127.0.0.1:8080/a/long/path/that/wraps/onto/a/second/line/of/the/note");
    }
    dialog.show();
    // Sizes and positions are final only once the window is up, so the measuring below has to wait
    // for it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    for (KeyedService service : {KeyedService::Gemini, KeyedService::OpenAI, KeyedService::HuggingFace}) {
        QLabel* note = dialog.service_host(service);
        QPushButton* check = dialog.check_button(service);
        // The note and the button may have different parents, so both rectangles are mapped to the
        // dialog's coordinates before they are compared.
        const QRect note_area(note->mapTo(&dialog, QPoint(0, 0)), note->size());
        const QRect button_area(check->mapTo(&dialog, QPoint(0, 0)), check->size());
        EXPECT_FALSE(note_area.intersects(button_area)) << service.key();
        // heightForWidth gives the height the wrapped text needs at the label's present width; a
        // smaller label would cut off its last line.
        EXPECT_GE(note->height(), note->heightForWidth(note->width())) << service.key();
    }
}

// A setting the schema places in a group is a row of the dialog, edited as its kind
// says, with nothing written for it in the dialog.
TEST(SettingsDialogSchema, NewSettingsAreRowsOfTheirGroups) {
    add_setting({.name = "ZORBLAX_TEST_SHARPEN", .kind = SettingKind::Switch, .help = "Sharpen every new image",
                 .group = "Images", .label = "Sharpen new images"});
    add_setting({.name = "ZORBLAX_TEST_RETRIES", .kind = SettingKind::Number, .default_value = "3",
                 .help = "3 (0 to 5)", .group = "Network", .label = "Tries:", .minimum = 0, .maximum = 5});
    add_setting({.name = "ZORBLAX_TEST_LOOK", .kind = SettingKind::Choice, .help = "How images are framed",
                 .group = "Network", .label = "Look:", .choices = {"plain", "framed"}});
    // The dialog is built after the settings are added, since its rows are expected to come from
    // the schema as it stands at that moment.
    SettingsDialog dialog;
    for (const char* name : {"ZORBLAX_TEST_SHARPEN", "ZORBLAX_TEST_RETRIES", "ZORBLAX_TEST_LOOK"}) {
        EXPECT_TRUE(SettingsDialog::setting_names().contains(name)) << name;
        ASSERT_TRUE(dialog.editor(name)) << name;
    }
    // Climbs from the editor through its parents to the nearest group box. An editor outside any
    // group gives an empty title, which fails the comparisons below.
    auto group_of = [&](const char* name) {
        for (QWidget* w = dialog.editor(name); w; w = w->parentWidget()) {
            if (auto* group = qobject_cast<QGroupBox*>(w)) return group->title();
        }
        return QString();
    };
    EXPECT_EQ(group_of("ZORBLAX_TEST_SHARPEN"), "Images");
    EXPECT_EQ(group_of("ZORBLAX_TEST_RETRIES"), "Network");
    EXPECT_EQ(group_of("ZORBLAX_TEST_LOOK"), "Network");

    auto* sharpen = qobject_cast<QCheckBox*>(dialog.editor("ZORBLAX_TEST_SHARPEN"));
    ASSERT_TRUE(sharpen);
    EXPECT_EQ(sharpen->text(), "Sharpen new images");
    auto* look = qobject_cast<QComboBox*>(dialog.editor("ZORBLAX_TEST_LOOK"));
    ASSERT_TRUE(look);

    // The values are spelled loosely on purpose: " Yes " has to tick the box and come back as "1",
    // and "FRAMED" has to match the choice "framed" and return in that spelling.
    dialog.set_values({{"ZORBLAX_TEST_SHARPEN", " Yes "}, {"ZORBLAX_TEST_RETRIES", "4"}, {"ZORBLAX_TEST_LOOK", "FRAMED"}});
    EXPECT_TRUE(sharpen->isChecked());
    EXPECT_EQ(look->currentText(), "framed");
    auto values = dialog.values();
    EXPECT_EQ(values.value("ZORBLAX_TEST_SHARPEN"), "1");
    EXPECT_EQ(values.value("ZORBLAX_TEST_RETRIES"), "4");
    EXPECT_EQ(values.value("ZORBLAX_TEST_LOOK"), "framed");

    // Only digits can be typed; a value the list does not offer is kept.
    dialog.set_values({{"ZORBLAX_TEST_LOOK", "sepia"}});
    // The last set_values named only the look, which emptied the number field and cleared the
    // switch. Had the earlier 4 stayed, typing "x2" could not give plain "2"; the x is refused.
    QTest::keyClicks(dialog.line_edit("ZORBLAX_TEST_RETRIES"), "x2");
    values = dialog.values();
    EXPECT_EQ(values.value("ZORBLAX_TEST_RETRIES"), "2");
    EXPECT_EQ(values.value("ZORBLAX_TEST_LOOK"), "sepia");
    EXPECT_FALSE(sharpen->isChecked());
    dialog.set_values({});
    EXPECT_EQ(dialog.values().value("ZORBLAX_TEST_LOOK"), "") << "unset: the list's first entry";
}

// On the screen the test runs on (the suite runs this on a laptop's, a desktop's and a
// scaled desktop's screen): Save and Close on screen, every row in reach by scrolling,
// and on a desktop's screen the usual dialog whole, with no scrolling.
TEST(SettingsDialogOnScreen, SaveAndCloseStayInReach) {
    for (bool every_note : {false, true}) {
        SCOPED_TRACE(every_note ? "every note showing" : "the usual dialog");
        SettingsDialog dialog;
        // Result texts are set even for the usual dialog, so its height is measured with the three
        // result lines filled in.
        for (KeyedService service : {KeyedService::Gemini, KeyedService::OpenAI, KeyedService::HuggingFace}) {
            dialog.show_check_result(service, false, "The service did not answer in time.");
            if (every_note) dialog.set_service_host(service, "http://127.0.0.1:8080");
        }
        if (every_note) {
            for (const QString& name : SettingsDialog::setting_names()) {
                dialog.set_override_note(name, "Set in the environment, which wins over this dialog while it is set.");
            }
            dialog.set_key_storage_notice("No keyring answered: keys are kept in the settings file, readable only by you.");
        }
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

        const QRect area = dialog.screen()->availableGeometry();
        // A failure then names the screen it happened on, which matters as the same test runs on
        // several screen sizes and ratios.
        SCOPED_TRACE(QStringLiteral("screen %1x%2 at ratio %3")
                         .arg(area.width()).arg(area.height()).arg(dialog.devicePixelRatio()).toStdString());
        // frameGeometry includes the window's title bar and borders, so the whole window has to
        // fit in the area left free by panels and docks.
        EXPECT_TRUE(area.contains(dialog.frameGeometry())) << "dialog " << dialog.width() << "x" << dialog.height();
        for (QPushButton* button : {dialog.save_button(), dialog.close_button()}) {
            EXPECT_TRUE(button->isVisible());
            EXPECT_TRUE(area.contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())));
        }
        QScrollArea* scroll = dialog.scroll_area();
        // The part of the content that does not fit: content 900 high in a viewport of 700 leaves
        // 200 hidden, and the scroll bar must reach exactly 200. When it all fits the difference
        // is zero or less and the range must be 0.
        const int hidden = scroll->widget()->height() - scroll->viewport()->height();
        EXPECT_EQ(scroll->verticalScrollBar()->maximum(), std::max(0, hidden));
        // Scrolling is allowed on lower screens and whenever every note shows; only the usual
        // dialog with at least 1000 pixels of height available must fit whole.
        if (!every_note && area.height() >= 1000) {
            EXPECT_LE(hidden, 0);
        }
    }
}

// With ZORBLAX_SCREENSHOT_DIR set, saves a picture of the dialog for a person to look at.
TEST_F(SettingsDialogTest, Screenshot) {
    // An unset variable and an empty one both skip the test, so an ordinary run writes no picture.
    const QByteArray folder = qgetenv("ZORBLAX_SCREENSHOT_DIR");
    if (folder.isEmpty()) GTEST_SKIP() << "ZORBLAX_SCREENSHOT_DIR not set";
    dialog.set_values({{"GEMINI_API_KEY", "AIzaSyExample"}, {"GEMINI_MODEL", "gemini-2.5-flash"},
                       {"OPENAI_API_KEY", "sk-example"}});
    dialog.set_override_note("OPENAI_API_KEY", "Set in the environment, which wins over this dialog while it is set.");
    dialog.show_check_result(KeyedService::Gemini, true, {});
    dialog.show_check_result(KeyedService::OpenAI, true, "image model: gpt-image-1");
    dialog.show_check_result(KeyedService::HuggingFace, false, "HUGGINGFACE_API_TOKEN not found in .env file");
    dialog.set_service_host(KeyedService::HuggingFace, "http://127.0.0.1:8080");
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The folder has to exist already: save() does not create it and returns false, which fails
    // the test.
    EXPECT_TRUE(dialog.grab().save(QString::fromLocal8Bit(folder) + "/settings_dialog.png"));
}

}  // namespace
