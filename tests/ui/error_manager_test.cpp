/*
 * Checks the queue of pending errors from adding to display. add_error() stores an entry and logs
 * it but opens nothing; show_pending_errors() empties the queue and brings up the dialogs. With a
 * main window the dialogs are posted to the event queue and appear after the call has returned,
 * while without one they run one after another inside the call. The tests read the outcome from
 * the fixture's log capture and dialog watcher.
 */
#include "ui/error_manager.h"

#include "support/core/log_capture.h"
#include "support/ui/dialog_watcher.h"

#include <QCoreApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace zorblax {
namespace {

using test::DialogWatcher;

class ErrorManagerTest : public ::testing::Test {
protected:
    test::LogCapture log_;
    DialogWatcher watcher_;
};

TEST_F(ErrorManagerTest, AddErrorQueuesAndLogs) {
    ErrorManager errors;
    errors.add_error("Fatal Initialization Error", "Complete initialisation failure.\n\nError: boom");
    errors.add_error("Heads up", "Later", "warning");
    ASSERT_EQ(errors.pending_errors().size(), 2u);
    // The type is "error" when the third argument is left out; it also supplies the word in the
    // log line.
    EXPECT_EQ(errors.pending_errors()[0].error_type, "error");
    EXPECT_EQ(errors.pending_errors()[1].title, "Heads up");
    EXPECT_EQ(log_.lines(), (std::vector<std::string>{"Pending error added: Fatal Initialization Error",
                                                       "Pending warning added: Heads up"}));
}

TEST_F(ErrorManagerTest, EmptyQueueShowsNothing) {
    ErrorManager errors;
    errors.show_pending_errors();
    QCoreApplication::processEvents();
    EXPECT_TRUE(log_.lines().empty());
    EXPECT_TRUE(watcher_.shown.empty());
}

// Two queued errors of one type with a main window: the first dialog's wait runs
// the second posted request, which is refused because the first is still open.
TEST_F(ErrorManagerTest, WithMainWindowPostsDialogsToTheEventQueue) {
    QWidget window;
    window.resize(600, 400);
    window.show();
    ErrorManager errors(&window);
    errors.add_error("First", "one");
    errors.add_error("Second", "two");
    // Drops the two "Pending error added" lines, so that the comparison below sees the summary
    // alone.
    log_.clear();

    errors.show_pending_errors();
    // The queue is emptied when the requests are posted, not as the dialogs open.
    EXPECT_TRUE(errors.pending_errors().empty());
    EXPECT_TRUE(watcher_.shown.empty()) << "shown before the current event finished";
    EXPECT_EQ(log_.lines(), std::vector<std::string>{"Showing 2 pending errors"});

    ASSERT_TRUE(QTest::qWaitFor([&] { return !watcher_.shown.empty(); }, 1000));
    // Gives a second dialog one more chance to appear, without which the count of one would prove
    // little.
    QCoreApplication::processEvents();
    ASSERT_EQ(watcher_.shown.size(), 1u);
    EXPECT_EQ(watcher_.shown[0].title, "ERROR: First");
    // Centred over the 600x400 window: a dialog 200 wide would start at the window's x + 300 -
    // 100, that is 200 in.
    EXPECT_EQ(watcher_.shown[0].pos, QPoint(window.pos().x() + 300 - watcher_.shown[0].size.width() / 2,
                                            window.pos().y() + 200 - watcher_.shown[0].size.height() / 2));
}

TEST_F(ErrorManagerTest, WithoutMainWindowShowsEachInTurn) {
    ErrorManager errors;
    errors.add_error("First", "one");
    errors.add_error("Second", "two");
    errors.add_error("Third", "three", "warning");
    errors.show_pending_errors();
    EXPECT_TRUE(errors.pending_errors().empty());
    ASSERT_EQ(watcher_.shown.size(), 3u);
    EXPECT_EQ(watcher_.shown[0].title, "ERROR: First");
    EXPECT_EQ(watcher_.shown[1].title, "ERROR: Second");
    EXPECT_EQ(watcher_.shown[2].title, "WARNING: Third");
    EXPECT_EQ(watcher_.shown[2].message, "three");
}

TEST_F(ErrorManagerTest, ErrorAddedWhileShowingWaitsForNextRound) {
    ErrorManager errors;
    errors.add_error("First", "one");
    // Adds to the queue while show_pending_errors() is still busy with the first dialog. The title
    // check keeps "Late" from queuing itself again in the second round, and the click on OK ends
    // the dialog's wait.
    watcher_.on_open = [&](MessageDialog* dialog) {
        if (dialog->windowTitle() == "ERROR: First") errors.add_error("Late", "later", "warning");
        DialogWatcher::click(dialog, "OK");
    };
    errors.show_pending_errors();
    ASSERT_EQ(errors.pending_errors().size(), 1u);
    EXPECT_EQ(errors.pending_errors()[0].title, "Late");
    errors.show_pending_errors();
    ASSERT_EQ(watcher_.shown.size(), 2u);
    EXPECT_EQ(watcher_.shown[1].title, "WARNING: Late");
}

}  // namespace
}  // namespace zorblax
