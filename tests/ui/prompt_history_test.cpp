/*
 * Checks that a prompt history keeps two views in step: the full prompts as they were added, and a
 * list of numbered, shortened rows. The tests feed prompts in through add_to_history, then compare
 * prompts() with the row texts, through filtering, the cap of 50 and clearing. Choosing a prompt
 * is tested on a shown window with real mouse events, since a row has to be laid out before it can
 * be hit.
 */
#include "ui/prompt_history.h"

#include "ui/tool_tip.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <string>

using namespace zorblax;

namespace {

// The row must exist: item() returns null for a row out of range, and that is dereferenced here.
QString row_text(const PromptHistory& history, int row) {
    return history.history_listbox()->item(row)->text();
}

QString prompt_number(int n) {
    return QStringLiteral("prompt number %1").arg(n);
}

TEST(PromptHistory, RowsAreNumberedWithTheHeadAndDots) {
    PromptHistory history;
    history.add_to_history("a red fox");
    // 104 characters, so the row keeps the 100 x's and loses TAIL. The dots alone do not mean a
    // cut, as the short prompt above gets them too.
    const QString long_prompt = QString(100, QLatin1Char('x')) + "TAIL";
    history.add_to_history(long_prompt);
    EXPECT_EQ(row_text(history, 0), "1. a red fox...");
    EXPECT_EQ(row_text(history, 1), "2. " + QString(100, QLatin1Char('x')) + "...");
    EXPECT_EQ(history.prompts(), QStringList({"a red fox", long_prompt}));
}

// A row is one line: control characters show as visible placeholders, while the
// prompt itself is kept as typed.
TEST(PromptHistory, ControlCharactersShowAsPlaceholders) {
    PromptHistory history;
    // U+0085 is appended as a QChar because a lone 0x85 byte is not valid UTF-8. Ending the
    // literal after \x7f also keeps the "e" of "end" from being read as another hex digit.
    const QString prompt = QString::fromUtf8("line one\nline\ttwo\x1b[31m\x7f") + QChar(0x85) + "end";
    history.add_to_history(prompt);
    EXPECT_EQ(row_text(history, 0), QString::fromUtf8("1. line one\u240Aline\u2409two\u241B[31m\u2421\uFFFDend..."));
    EXPECT_EQ(history.prompts(), QStringList{prompt});
}

// The head counts characters, not UTF-16 units: 100 emoji stay whole.
TEST(PromptHistory, HeadCountsCharacters) {
    PromptHistory history;
    QString emoji;
    for (int i = 0; i < 101; ++i) emoji += QString::fromUcs4(U"\U0001F98A");
    history.add_to_history(emoji);
    const QString row = row_text(history, 0);
    // Counted in code points: 3 for "1. ", 100 emoji and 3 dots. In UTF-16 each emoji takes two
    // units, so size() on the QString would give 206.
    EXPECT_EQ(row.toUcs4().size(), 3 + 100 + 3);
    EXPECT_TRUE(row.endsWith(QString::fromUcs4(U"\U0001F98A") + "..."));
}

TEST(PromptHistory, EmptyAndRepeatedPromptsAreIgnored) {
    PromptHistory history;
    history.add_to_history("a cat");
    history.add_to_history("");
    history.add_to_history("a cat");
    history.add_to_history("A cat");   // case differs
    history.add_to_history("a cat ");  // white space differs
    EXPECT_EQ(history.prompts(), QStringList({"a cat", "A cat", "a cat "}));
    EXPECT_EQ(history.history_listbox()->count(), 3);
}

// The 51st prompt drops the oldest row; the others keep their numbers and every
// new row from then on reads "50. ".
TEST(PromptHistory, FiftyFirstPromptDropsTheOldest) {
    PromptHistory history;
    for (int n = 1; n <= 51; ++n) history.add_to_history(prompt_number(n));
    ASSERT_EQ(history.prompts().size(), 50);
    ASSERT_EQ(history.history_listbox()->count(), 50);
    EXPECT_EQ(history.prompts().first(), prompt_number(2));
    EXPECT_EQ(row_text(history, 0), "2. prompt number 2...");
    // With prompt 1 gone, row r holds prompt r + 2, so row 47 is prompt 49 under its old number.
    EXPECT_EQ(row_text(history, 47), "49. prompt number 49...");
    EXPECT_EQ(row_text(history, 49), "50. prompt number 51...");

    history.add_to_history(prompt_number(1));  // dropped earlier, so new again
    EXPECT_EQ(history.prompts().last(), prompt_number(1));
    EXPECT_EQ(row_text(history, 49), "50. prompt number 1...");
    // Two rows now read "50. ", so a row's number does not identify its prompt.
    EXPECT_EQ(row_text(history, 48), "50. prompt number 51...");
    EXPECT_EQ(row_text(history, 0), "3. prompt number 3...");
}

TEST(PromptHistory, ClearRestartsNumberingAtOne) {
    PromptHistory history;
    history.add_to_history("one");
    history.add_to_history("two");
    QSignalSpy cleared(&history, &PromptHistory::history_cleared);
    QTest::mouseClick(history.clear_button(), Qt::LeftButton);
    EXPECT_EQ(cleared.count(), 1);
    EXPECT_TRUE(history.prompts().isEmpty());
    EXPECT_EQ(history.history_listbox()->count(), 0);
    // "two" was in the history before the clear, so its return also shows that the check for
    // repeats was reset.
    history.add_to_history("two");
    EXPECT_EQ(row_text(history, 0), "1. two...");
}

TEST(PromptHistory, ClearButtonHasItsTooltip) {
    PromptHistory history;
    EXPECT_TRUE(history.clear_button()->isEnabled());
    const auto* tooltip = history.clear_button()->findChild<ToolTip*>();
    ASSERT_NE(tooltip, nullptr);
    EXPECT_EQ(tooltip->text(), "Delete all saved prompts from history");
}

class PromptHistoryShown : public ::testing::Test {
protected:
    void SetUp() override {
        history.resize(500, 400);
        history.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&history));
    }

    // The click goes to the viewport because visualItemRect() gives viewport coordinates and that
    // is where an item view receives its mouse events.
    void double_click_row(int row, Qt::MouseButton button = Qt::LeftButton) {
        QListWidget* list = history.history_listbox();
        const QPoint at = list->visualItemRect(list->item(row)).center();
        QTest::mouseDClick(list->viewport(), button, Qt::NoModifier, at);
    }

    PromptHistory history;
};

// A double-click hands over the full prompt, not the shortened row text.
TEST_F(PromptHistoryShown, DoubleClickChoosesTheFullPrompt) {
    const QString long_prompt = QString(150, QLatin1Char('y'));
    history.add_to_history("short one");
    history.add_to_history(long_prompt);
    QSignalSpy chosen(&history, &PromptHistory::prompt_chosen);
    double_click_row(1);
    // wait() counts just the signals that arrive while it runs, so this passes when the choice is
    // emitted from the event loop, after the double-click call has returned.
    ASSERT_TRUE(chosen.wait(1000));
    EXPECT_EQ(chosen.at(0).at(0).toString(), long_prompt);
    double_click_row(0);
    ASSERT_TRUE(chosen.wait(1000));
    EXPECT_EQ(chosen.at(1).at(0).toString(), "short one");
}

TEST_F(PromptHistoryShown, RightDoubleClickAndNoSelectionChooseNothing) {
    history.add_to_history("only");
    QSignalSpy chosen(&history, &PromptHistory::prompt_chosen);
    history.load_from_history();  // nothing selected yet
    double_click_row(0, Qt::RightButton);
    // Lets a choice still queued by the click arrive; without this a count of 0 would prove
    // nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(chosen.count(), 0);
}

}  // namespace
