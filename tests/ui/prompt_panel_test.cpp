#include "ui/prompt_panel.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <string>

namespace zorblax {
namespace {

struct TabCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool forward;
};

const TabCase kTabs[] = {
    {"Tab", Qt::Key_Tab, Qt::NoModifier, true},
    {"CtrlTab", Qt::Key_Tab, Qt::ControlModifier, true},
    {"ShiftTab", Qt::Key_Backtab, Qt::ShiftModifier, false},
    {"CtrlShiftTab", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, false},
};

class PromptBoxTab : public ::testing::TestWithParam<TabCase> {};

// Every kind of Tab leaves the prompt box for the control beside it and types nothing.
TEST_P(PromptBoxTab, MovesFocusAndTypesNoTab) {
    PromptPanel panel;
    panel.show();
    QApplication::setActiveWindow(&panel);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    QTextEdit* box = panel.prompt_text();
    box->setFocus();
    QTest::keyClicks(box, QStringLiteral("a fox"));
    ASSERT_TRUE(box->hasFocus());

    QTest::keyClick(box, GetParam().key, GetParam().modifiers);

    EXPECT_EQ(box->toPlainText(), QStringLiteral("a fox"));
    QWidget* expected = GetParam().forward ? static_cast<QWidget*>(panel.random_prompt_btn())
                                           : static_cast<QWidget*>(panel.positive_radio());
    EXPECT_EQ(QApplication::focusWidget(), expected)
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
}

INSTANTIATE_TEST_SUITE_P(Keys, PromptBoxTab, ::testing::ValuesIn(kTabs),
                         [](const auto& info) { return std::string(info.param.name); });

// A prompt put into the box replaces the typed text as one step: Ctrl+Z brings the typed
// text back, Ctrl+Shift+Z the new prompt again, and the box can still be edited after.
TEST(PromptBoxUndo, ReplacedTextComesBackWithCtrlZ) {
    PromptPanel panel;
    QTextEdit* box = panel.prompt_text();
    QTest::keyClicks(box, QStringLiteral("my own words"));
    panel.set_prompt(QStringLiteral("A luminous coral reef city"));
    ASSERT_EQ(panel.prompt(), QStringLiteral("A luminous coral reef city"));

    QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(panel.prompt(), QStringLiteral("my own words"));
    EXPECT_EQ(panel.word_count_label()->text(), QStringLiteral("Words: 3 | Characters: 12"));
    QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(panel.prompt(), QStringLiteral("A luminous coral reef city"));
    QTest::keyClicks(box, QStringLiteral("!"));
    EXPECT_EQ(panel.prompt(), QStringLiteral("A luminous coral reef city!"));
}

}  // namespace
}  // namespace zorblax
