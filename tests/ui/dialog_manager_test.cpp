/*
 * Drives modal message dialogs through DialogManager and checks their layout, size, position,
 * links, keys and outcomes. show_dialog waits until its dialog is answered, so a test first stores
 * a handler in the watcher's on_open and then makes the call; the handler runs while the dialog is
 * open and clicks or types into it. What the dialog looked like is read afterwards from the
 * watcher's shown list, and clicked addresses from the recording desktop that the fixture
 * installs. Handlers can capture a test's locals by reference because the test is still inside
 * show_dialog when they run.
 */
#include "ui/dialog_manager.h"
#include "ui/message_dialog.h"

#include "support/ui/dialog_watcher.h"
#include "support/ui/recording_desktop.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

namespace zorblax {
namespace {

using test::DialogWatcher;
using Layout = MessageDialog::Layout;

QSize screen_size() { return QGuiApplication::primaryScreen()->geometry().size(); }

/** The size limits after the screen's 80 % cap. */
QSize capped(int max_width, int max_height) {
    // The product is cut to a whole number before the comparison. On an 800 x 600 screen the caps
    // are 640 and 480, so limits of 800 x 600 become 640 x 480, while limits of 500 x 300 stay as
    // they are.
    return {std::min(max_width, static_cast<int>(screen_size().width() * 0.8)),
            std::min(max_height, static_cast<int>(screen_size().height() * 0.8))};
}

QString many_lines(int count) {
    QStringList lines;
    for (int i = 0; i < count; ++i) lines.append(QStringLiteral("Line %1 of a message that goes on for a while, long enough to widen the dialog").arg(i));
    return lines.join(QLatin1Char('\n'));
}

// DialogManager holds a plain pointer to desktop_, a member of this fixture, so TearDown must
// reset it before the fixture is destroyed; otherwise the next user of the manager would reach a
// dead object.
class DialogManagerTest : public ::testing::Test {
protected:
    void SetUp() override { DialogManager::set_desktop(&desktop_); }
    void TearDown() override { DialogManager::set_desktop(nullptr); }

    test::RecordingDesktop desktop_;
    DialogWatcher watcher_;
};

// ---- layouts and sizes ----

struct LayoutCase {
    // The expected size is a function rather than a value because it depends on the screen, and
    // the table is filled before main() has created the application that knows the screen.
    const char* name;
    QString message;
    int max_width;
    int max_height;
    Layout layout;
    // Expected size from the capped limits; an empty size means "between the
    // short layout's minimum and the limits".
    QSize (*size)(QSize limits);
};

// The scrolling layouts want 750 x 400 and shrink only where a limit is smaller. On a 1920 x 1080
// screen, limits of 800 x 600 give 750 x 400 and limits of 450 x 250 give 450 x 250.
QSize scrolling_size(QSize limits) { return {std::min(limits.width(), 750), std::min(limits.height(), 400)}; }
QSize minimum_short(QSize) { return {400, 200}; }
// A default QSize is -1 by -1, for which isValid() is false; that sends the test to its range
// checks instead of an exact comparison.
QSize between(QSize) { return {}; }

// An address wins the Links layout even in a short message, but only with a lower-case scheme
// followed directly by a character that is not white space. Without one, the text decides: 60
// lines, or a single run of 400 letters with no place to break, need the Long layout, while 12
// lines still fit the Short one.
const LayoutCase kLayoutCases[] = {
    {"ShortMessageWithAddress", "See https://example.com", 800, 600, Layout::Links, scrolling_size},
    {"AddressWithSmallLimits", "See https://example.com", 500, 300, Layout::Links, scrolling_size},
    {"OneWord", "Done", 800, 600, Layout::Short, minimum_short},
    {"UpperCaseSchemeIsText", "HTTPS://EXAMPLE.COM", 800, 600, Layout::Short, minimum_short},
    {"SchemeWithoutAddressIsText", "Go to https:// later", 800, 600, Layout::Short, minimum_short},
    {"TallText", many_lines(60), 800, 600, Layout::Long, scrolling_size},
    {"TallTextSmallLimits", many_lines(60), 450, 250, Layout::Long, scrolling_size},
    {"UnbreakableWideText", QString(400, QLatin1Char('W')), 800, 600, Layout::Long, scrolling_size},
    {"MediumText", many_lines(12), 800, 600, Layout::Short, between},
};

// GoogleTest finds this overload through the namespace of the argument; without it a failing case
// would be printed as the raw bytes of the struct.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds just the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from DialogManagerTest.
class DialogLayouts : public DialogManagerTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(DialogLayouts, PicksLayoutAndSize) {
    const auto& c = GetParam();
    EXPECT_EQ(DialogManager::show_dialog("Title", c.message, "info", c.max_width, c.max_height),
              DialogOutcome::Yes);
    // ASSERT rather than EXPECT, since calling front() on an empty list is undefined.
    ASSERT_EQ(watcher_.shown.size(), 1u);
    const auto& shown = watcher_.shown.front();
    EXPECT_EQ(shown.layout, c.layout);
    EXPECT_TRUE(shown.fixed_size);
    EXPECT_TRUE(shown.modal);
    const QSize limits = capped(c.max_width, c.max_height);
    const QSize expected = c.size(limits);
    if (expected.isValid()) {
        EXPECT_EQ(shown.size, expected);
    } else {
        // Strictly more than the short minimum of 400 x 200: medium text has to make the dialog
        // grow in both directions, yet stay within the capped limits.
        EXPECT_GT(shown.size.width(), 400);
        EXPECT_GT(shown.size.height(), 200);
        EXPECT_LE(shown.size.width(), limits.width());
        EXPECT_LE(shown.size.height(), limits.height());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DialogLayouts, ::testing::ValuesIn(kLayoutCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- link detection ----

struct LinkCase {
    const char* name;
    QString text;
    QStringList links;
};

// An address runs from its scheme to the next white space, and nothing is trimmed from its end:
// the full stop and the closing bracket stay part of it. Line breaks and the non-breaking space
// U+00A0 end an address too, and a scheme with white space right after it gives none.
const LinkCase kLinkCases[] = {
    {"Https", "Get a key: https://ai.google.dev/gemini-api/docs/api-key", {"https://ai.google.dev/gemini-api/docs/api-key"}},
    {"Http", "old http://example.com/x?y=1#z here", {"http://example.com/x?y=1#z"}},
    {"TrailingFullStop", "See https://example.com/page.", {"https://example.com/page."}},
    {"TrailingBracket", "(https://example.com/page)", {"https://example.com/page)"}},
    {"UpperCaseScheme", "HTTPS://example.com and Http://example.com", {}},
    {"SchemeThenSpace", "https:// example.com", {}},
    {"SchemeThenTab", "https://\texample.com", {}},
    {"TwoOnOneLine", "a https://x.org/1 b http://y.org/2\nc", {"https://x.org/1", "http://y.org/2"}},
    {"EndsAtNonBreakingSpace", QString::fromUtf8("https://x.org/a\u00a0b"), {"https://x.org/a"}},
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class LinkDetection : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkDetection, FindsAddressesUpToWhiteSpace) {
    const auto& c = GetParam();
    QStringList found;
    for (const auto& link : find_message_links(c.text)) {
        EXPECT_EQ(c.text.mid(link.start, link.url.size()), link.url);
        found.append(link.url);
    }
    EXPECT_EQ(found, c.links);
}

INSTANTIATE_TEST_SUITE_P(Cases, LinkDetection, ::testing::ValuesIn(kLinkCases),
                         [](const auto& info) { return std::string(info.param.name); });

/** A point on the character after `position` in the text box, in viewport coordinates. */
QPoint character_point(QTextEdit* box, int position) {
    // A separate cursor is used, so the box's own cursor stays put. cursorRect() marks the gap
    // before the character, and the 3 pixels to the right move the point onto the character
    // itself.
    QTextCursor cursor(box->document());
    cursor.setPosition(position);
    return box->cursorRect(cursor).center() + QPoint(3, 0);
}

TEST_F(DialogManagerTest, LinkLayoutOpensClickedAddressAndStaysOpen) {
    const QString message = QStringLiteral("Pages: https://example.com/a). and http://example.org/b done");
    // The second address starts at index 35, so second + 4 is the colon at 39, inside the link.
    // Position 2 is the "g" of "Pages", which is plain text.
    const int second = message.indexOf("http://");
    // Each start value is the opposite of what is expected below, so a handler that never ran, or
    // stopped early, makes the test fail.
    Qt::CursorShape over_link = Qt::ArrowCursor;
    Qt::CursorShape over_text = Qt::PointingHandCursor;
    bool open_after_click = false;
    QString text_in_box;
    watcher_.on_open = [&](MessageDialog* dialog) {
        QTextEdit* box = dialog->text_box();
        // ASSERT inside a lambda leaves only the lambda; the test itself goes on after show_dialog
        // returns.
        ASSERT_NE(box, nullptr);
        text_in_box = box->toPlainText();
        EXPECT_TRUE(box->isReadOnly());
        QWidget* view = box->viewport();
        QTest::mouseMove(view, character_point(box, second + 4));
        over_link = view->cursor().shape();
        QTest::mouseMove(view, character_point(box, 2));
        over_text = view->cursor().shape();
        // The click on plain text must open nothing. It leaves no trace here, but an extra entry
        // in opened_urls would break the comparison at the end.
        QTest::mouseClick(view, Qt::LeftButton, {}, character_point(box, 2));
        QTest::mouseClick(view, Qt::LeftButton, {}, character_point(box, message.indexOf("https://") + 10));
        QTest::mouseClick(view, Qt::LeftButton, {}, character_point(box, second + 4));
        // Read before OK is clicked, as the dialog is expected to close after that.
        open_after_click = dialog->isVisible();
        DialogWatcher::click(dialog, "OK");
    };
    EXPECT_EQ(DialogManager::show_dialog("Links", message), DialogOutcome::Yes);
    EXPECT_EQ(text_in_box, message);
    EXPECT_EQ(over_link, Qt::PointingHandCursor);
    EXPECT_EQ(over_text, Qt::ArrowCursor);
    EXPECT_TRUE(open_after_click);
    EXPECT_EQ(desktop_.opened_urls, QStringList({"https://example.com/a).", "http://example.org/b"}));
}

// ---- buttons and keys ----

struct KeyCase {
    const char* name;
    QString type;
    QString title_prefix;
    QStringList buttons;
    Qt::Key key;
    DialogOutcome outcome;
};

// Return and Enter accept for the types tried here, while Escape depends on the type: it accepts
// information and success, gives no value for warning and error, and means No for a question. A
// type the manager does not know, such as "notice", behaves as information in title, button and
// key.
const KeyCase kKeyCases[] = {
    {"InfoEscape", "info", "INFORMATION: ", {"OK"}, Qt::Key_Escape, DialogOutcome::Yes},
    {"InfoReturn", "info", "INFORMATION: ", {"OK"}, Qt::Key_Return, DialogOutcome::Yes},
    {"WarningEscape", "warning", "WARNING: ", {"OK"}, Qt::Key_Escape, DialogOutcome::None},
    {"WarningReturn", "warning", "WARNING: ", {"OK"}, Qt::Key_Return, DialogOutcome::Yes},
    {"ErrorEscape", "error", "ERROR: ", {"OK"}, Qt::Key_Escape, DialogOutcome::None},
    {"ErrorEnter", "error", "ERROR: ", {"OK"}, Qt::Key_Enter, DialogOutcome::Yes},
    {"SuccessEscape", "success", "SUCCESS: ", {"OK"}, Qt::Key_Escape, DialogOutcome::Yes},
    {"QuestionReturn", "question", "QUESTION: ", {"Yes", "No"}, Qt::Key_Return, DialogOutcome::Yes},
    {"QuestionEscape", "question", "QUESTION: ", {"Yes", "No"}, Qt::Key_Escape, DialogOutcome::No},
    {"OtherTypeEscape", "notice", "INFORMATION: ", {"OK"}, Qt::Key_Escape, DialogOutcome::Yes},
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class DialogKeys : public DialogManagerTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(DialogKeys, AnswerAsTheTypeSays) {
    const auto& c = GetParam();
    watcher_.on_open = [&](MessageDialog* dialog) {
        // The focus sits on the last button: the key still answers for the dialog.
        auto buttons = dialog->findChildren<QPushButton*>();
        ASSERT_FALSE(buttons.isEmpty());
        buttons.last()->setFocus();
        QTest::keyClick(buttons.last(), c.key);
    };
    EXPECT_EQ(DialogManager::show_dialog("Keys", "Press a key", c.type), c.outcome);
    ASSERT_EQ(watcher_.shown.size(), 1u);
    EXPECT_EQ(watcher_.shown.front().title, c.title_prefix + "Keys");
    EXPECT_EQ(watcher_.shown.front().buttons, c.buttons);
    // Once answered, the type must have no active dialog left, or the next request for it would be
    // refused.
    EXPECT_EQ(DialogManager::active_dialog(c.type), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, DialogKeys, ::testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogManagerTest, NoButtonAnswersNo) {
    watcher_.on_open = [](MessageDialog* dialog) { DialogWatcher::click(dialog, "No"); };
    EXPECT_EQ(DialogManager::show_dialog("Ask", "Really?", "question"), DialogOutcome::No);
}

// Closing the window is not the same as Escape: an info dialog answers Yes to Escape but None when
// closed. The later calls show that a type can be opened again after either ending.
TEST_F(DialogManagerTest, TitleBarCloseGivesNoValueAndFreesTheType) {
    watcher_.on_open = [](MessageDialog* dialog) { dialog->close(); };
    EXPECT_EQ(DialogManager::show_dialog("Bye", "Closing", "terminate"), DialogOutcome::None);
    watcher_.on_open = [](MessageDialog* dialog) { DialogWatcher::click(dialog, "OK"); };
    EXPECT_EQ(DialogManager::show_dialog("Again", "Shown", "info"), DialogOutcome::Yes);
    watcher_.on_open = [](MessageDialog* dialog) { dialog->close(); };
    EXPECT_EQ(DialogManager::show_dialog("Closed", "x", "info"), DialogOutcome::None);
    watcher_.on_open = [](MessageDialog* dialog) { DialogWatcher::click(dialog, "OK"); };
    EXPECT_EQ(DialogManager::show_dialog("After close", "Shown again", "info"), DialogOutcome::Yes);
    // A refused request would also answer None, so the outcomes alone do not prove that the
    // dialogs opened; four entries do.
    EXPECT_EQ(watcher_.shown.size(), 4u);
}

TEST_F(DialogManagerTest, KeysReachTheDialogFromTheTextBox) {
    // Warning is used because its two keys end differently; an info dialog answers Yes to both.
    // The address in the message gives the dialog its text box.
    for (const auto& [key, outcome] : {std::pair{Qt::Key_Escape, DialogOutcome::None},
                                       std::pair{Qt::Key_Return, DialogOutcome::Yes}}) {
        // The init capture copies the key out of the structured binding, which a plain capture may
        // not do before C++20.
        watcher_.on_open = [key = key](MessageDialog* dialog) {
            ASSERT_NE(dialog->text_box(), nullptr);
            dialog->text_box()->setFocus();
            QTest::keyClick(dialog->text_box(), key);
        };
        EXPECT_EQ(DialogManager::show_dialog("Keys", "Read https://example.com", "warning"), outcome);
    }
}

// ---- one dialog per type ----

TEST_F(DialogManagerTest, SecondRequestOfOpenTypeIsRefused) {
    // Both outcomes start as the opposite of what is expected, so calls that were never made
    // cannot pass.
    DialogOutcome second = DialogOutcome::Yes;
    DialogOutcome other_type = DialogOutcome::None;
    QDialog* first_dialog = nullptr;
    bool first_still_open = false;
    // The handler runs again, nested in itself, when the second type opens. The title tells the
    // two runs apart: the inner one clicks OK at once, which lets the show_dialog call in the
    // outer one return.
    watcher_.on_open = [&](MessageDialog* dialog) {
        if (dialog->windowTitle() == "WARNING: First") {
            first_dialog = dialog;
            // Refused at once with None and without a window, which is why shown holds two entries
            // at the end and not three.
            second = DialogManager::show_dialog("Second", "lost", "warning");
            // Another type may open on top while the first waits.
            other_type = DialogManager::show_dialog("Other", "fine", "error");
            first_still_open = dialog->isVisible() && DialogManager::active_dialog("warning") == dialog;
            DialogWatcher::click(dialog, "OK");
        } else {
            DialogWatcher::click(dialog, "OK");
        }
    };
    EXPECT_EQ(DialogManager::show_dialog("First", "kept", "warning"), DialogOutcome::Yes);
    EXPECT_NE(first_dialog, nullptr);
    EXPECT_EQ(second, DialogOutcome::None);
    EXPECT_EQ(other_type, DialogOutcome::Yes);
    EXPECT_TRUE(first_still_open);
    ASSERT_EQ(watcher_.shown.size(), 2u);
    EXPECT_EQ(watcher_.shown[0].title, "WARNING: First");
    EXPECT_EQ(watcher_.shown[1].title, "ERROR: Other");
}

// ---- position ----

TEST_F(DialogManagerTest, CentresOnParentWithoutClamping) {
    // For the 400 x 200 dialog, the second parent at 0,0 gives x = 0 + 100 - 200 = -100 and y = 0
    // + 50 - 100 = -50, so the dialog starts off the screen. The expected point uses the parent's
    // actual position, as the window system may move a window.
    for (const QRect geometry : {QRect(100, 80, 600, 400), QRect(0, 0, 200, 100)}) {
        QWidget parent;
        parent.setGeometry(geometry);
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
        // Cleared on each pass so that front() is this pass's dialog; the two checks after the
        // loop therefore see the small parent's dialog.
        watcher_.shown.clear();
        EXPECT_EQ(DialogManager::show_dialog("Centred", "Done", "info", 800, 600, &parent), DialogOutcome::Yes);
        ASSERT_EQ(watcher_.shown.size(), 1u);
        const QSize size = watcher_.shown.front().size;
        const QPoint expected(parent.pos().x() + parent.width() / 2 - size.width() / 2,
                              parent.pos().y() + parent.height() / 2 - size.height() / 2);
        EXPECT_EQ(watcher_.shown.front().pos, expected) << "parent " << geometry.x() << "," << geometry.y();
    }
    EXPECT_LT(watcher_.shown.front().pos.x(), 0);
    EXPECT_LT(watcher_.shown.front().pos.y(), 0);
}

TEST_F(DialogManagerTest, CentresOnScreenWithoutParentOrWithEmptyParent) {
    QWidget window;
    window.resize(300, 300);
    // The window owns this widget and deletes it. A width of 0 is enough to make it empty, even
    // with a height of 40.
    auto* empty = new QWidget(&window);
    empty->setGeometry(10, 10, 0, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    EXPECT_EQ(DialogManager::show_dialog("Screen", "Done"), DialogOutcome::Yes);
    EXPECT_EQ(DialogManager::show_dialog("Screen", "Done", "info", 800, 600, empty), DialogOutcome::Yes);
    ASSERT_EQ(watcher_.shown.size(), 2u);
    const QSize screen = screen_size();
    for (const auto& shown : watcher_.shown) {
        EXPECT_EQ(shown.size, QSize(400, 200));
        // Half of 400 x 200 is taken off the screen's centre: on an 800 x 600 screen the dialog's
        // corner is at 200, 200.
        EXPECT_EQ(shown.pos, QPoint(screen.width() / 2 - 200, screen.height() / 2 - 100));
    }
}

// ---- the wait and the end of the app ----

TEST_F(DialogManagerTest, EventsKeepRunningWhileWaiting) {
    bool timer_ran_while_open = false;
    watcher_.on_open = [&](MessageDialog* dialog) {
        // The click that answers sits in the timer, so it can only happen if events are handled
        // while show_dialog waits. With the dialog as context, the timer is dropped should the
        // dialog go first.
        QTimer::singleShot(0, dialog, [&, dialog] {
            timer_ran_while_open = dialog->isVisible();
            EXPECT_EQ(QApplication::activeModalWidget(), dialog);
            DialogWatcher::click(dialog, "OK");
        });
    };
    EXPECT_EQ(DialogManager::show_dialog("Wait", "Still running"), DialogOutcome::Yes);
    EXPECT_TRUE(timer_ran_while_open);
}

TEST_F(DialogManagerTest, TerminateWithParentStopsTheEventLoop) {
    QWidget parent;
    parent.resize(300, 200);
    parent.show();
    DialogOutcome outcome = DialogOutcome::None;
    watcher_.on_open = [](MessageDialog* dialog) { DialogWatcher::click(dialog, "Terminate Application"); };
    // The timer starts the dialog from inside exec(), because stopping an event loop that is not
    // running yet has no effect. It has to be set up first, as exec() blocks until the loop is
    // stopped.
    QTimer::singleShot(0, &parent, [&] {
        outcome = DialogManager::show_dialog("Stop", "Ending", "terminate", 800, 600, &parent);
    });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_EQ(outcome, DialogOutcome::Terminate);
}

TEST_F(DialogManagerTest, TerminateWithoutParentExitsWithStatusOne) {
    // In this style the child process starts the test binary afresh and runs this test up to the
    // statement, instead of going on from a fork, which is unreliable once a process has several
    // threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in the child only, so the exit with status 1 ends that process while the
    // test run continues.
    EXPECT_EXIT(
        {
            watcher_.on_open = [](MessageDialog* dialog) {
                DialogWatcher::click(dialog, "Terminate Application");
            };
            DialogManager::show_dialog("Stop", "Ending", "terminate");
        },
        ::testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace zorblax
