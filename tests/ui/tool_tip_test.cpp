/*
 * Checks a hover tooltip attached to a button by sending the button hand-made events and
 * inspecting the resulting child window. The fixture shows a real window first, because positions
 * are compared in global coordinates. Each test then attaches a ToolTip, calls enter(), and looks
 * at tooltip_window(), which is null whenever nothing is shown.
 */
#include "ui/tool_tip.h"

#include <QEnterEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

namespace zorblax {
namespace {

class ToolTipTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_.resize(300, 200);
        // The button is a child of window_, which deletes it, so tests must not.
        button_ = new QPushButton("Hover me", &window_);
        button_->setGeometry(40, 30, 120, 32);
        window_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    }

    void enter() {
        // The second point is in window coordinates: button origin (40, 30) plus local (5, 5)
        // gives (45, 35). sendEvent delivers synchronously, so tests can check state right after
        // the call.
        QEnterEvent event(QPointF(5, 5), QPointF(45, 35), button_->mapToGlobal(QPointF(5, 5)));
        QCoreApplication::sendEvent(button_, &event);
    }
    void leave() {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(button_, &event);
    }
    int open_tooltip_windows() const {
        int count = 0;
        // Matches by object name and skips hidden windows, so one that is closed but not yet
        // deleted does not count.
        for (auto* w : button_->findChildren<QWidget*>("tooltip_window")) count += w->isVisible() ? 1 : 0;
        return count;
    }

    QWidget window_;
    QPushButton* button_ = nullptr;
};

TEST_F(ToolTipTest, ShowsBelowRightOfTheWidgetWhileThePointerIsOver) {
    auto* tip = new ToolTip(button_, "Generate an image");
    EXPECT_EQ(tip->tooltip_window(), nullptr);
    enter();
    QWidget* shown = tip->tooltip_window();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_TRUE(shown->isWindow());
    EXPECT_TRUE(shown->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(shown->parentWidget(), button_);
    EXPECT_EQ(shown->pos(), button_->mapToGlobal(QPoint(0, 0)) + QPoint(25, 25));
    auto* label = shown->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Generate an image");
    EXPECT_EQ(label->font().family(), "Arial");
    EXPECT_EQ(label->font().pointSize(), 9);

    enter();  // a second enter keeps the one window
    EXPECT_EQ(tip->tooltip_window(), shown);
    leave();
    EXPECT_EQ(tip->tooltip_window(), nullptr);
    EXPECT_EQ(open_tooltip_windows(), 0);
}

TEST_F(ToolTipTest, EmptyTextNeverShows) {
    auto* tip = new ToolTip(button_, "");
    enter();
    EXPECT_EQ(tip->tooltip_window(), nullptr);
    EXPECT_EQ(open_tooltip_windows(), 0);
}

TEST_F(ToolTipTest, NewToolTipReplacesEarlierOneAndQtsOwn) {
    button_->setToolTip("Qt's own");
    new ToolTip(button_, "Old text");
    auto* tip = new ToolTip(button_, "New text");
    enter();
    EXPECT_EQ(open_tooltip_windows(), 1);
    ASSERT_NE(tip->tooltip_window(), nullptr);
    EXPECT_EQ(tip->tooltip_window()->findChild<QLabel*>()->text(), "New text");

    // Sending the help event directly avoids waiting for Qt's hover delay; the button's own
    // tooltip text must still not appear.
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), button_->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(button_, &help);
    EXPECT_FALSE(QToolTip::isVisible());
    leave();
    EXPECT_EQ(open_tooltip_windows(), 0);
}

TEST_F(ToolTipTest, HidesWhenTheWidgetIsHidden) {
    auto* tip = new ToolTip(button_, "Tip");
    enter();
    ASSERT_NE(tip->tooltip_window(), nullptr);
    // No leave() is sent here, so hiding the button must be enough to drop the window.
    button_->hide();
    EXPECT_EQ(tip->tooltip_window(), nullptr);
}

}  // namespace
}  // namespace zorblax
