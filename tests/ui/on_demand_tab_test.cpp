#include "ui/on_demand_tab.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace zorblax {
namespace {

/** A notebook of two plain pages and two built on demand, each counting its builds. */
struct Notebook {
    Notebook() {
        notebook_.addTab(new QLabel(QStringLiteral("one")), QStringLiteral("One"));
        notebook_.addTab(new QLabel(QStringLiteral("two")), QStringLiteral("Two"));
        for (int i = 0; i < 2; ++i) {
            const QString title = i == 0 ? QStringLiteral("Later") : QStringLiteral("Last");
            tabs_[i] = new OnDemandTab(
                &notebook_, title,
                [this, i, title] {
                    ++builds_[i];
                    return new QLabel(title + QStringLiteral(" page"));
                },
                &owner_);
        }
        notebook_.resize(400, 300);
        notebook_.show();
    }

    QObject owner_;
    QTabWidget notebook_;
    OnDemandTab* tabs_[2] = {};
    int builds_[2] = {0, 0};
};

class OnDemandTabTest : public ::testing::Test, protected Notebook {};

// The tabs are there with their titles from the start; nothing is built until a tab
// is shown, and then only that tab's page, once, in the tab's place, and shown.
TEST_F(OnDemandTabTest, BuildsAPageTheFirstTimeItsTabIsShown) {
    ASSERT_EQ(notebook_.count(), 4);
    EXPECT_EQ(notebook_.tabText(2), "Later");
    EXPECT_EQ(notebook_.tabText(3), "Last");
    EXPECT_EQ(builds_[0] + builds_[1], 0);

    QSignalSpy changes(&notebook_, &QTabWidget::currentChanged);
    QSignalSpy built(tabs_[0], &OnDemandTab::page_built);
    notebook_.tabBar()->setCurrentIndex(2);  // as a click on the tab does
    EXPECT_EQ(builds_[0], 1);
    EXPECT_EQ(builds_[1], 0);
    ASSERT_EQ(built.count(), 1);
    EXPECT_EQ(notebook_.currentIndex(), 2);
    EXPECT_EQ(notebook_.currentWidget(), tabs_[0]->page());
    EXPECT_EQ(qobject_cast<QLabel*>(notebook_.currentWidget())->text(), "Later page");
    EXPECT_TRUE(notebook_.currentWidget()->isVisible());
    EXPECT_EQ(notebook_.tabText(2), "Later");
    EXPECT_EQ(notebook_.count(), 4);
    EXPECT_EQ(changes.count(), 1) << "the swap is no change of tab";

    notebook_.setCurrentIndex(0);
    notebook_.setCurrentIndex(2);
    EXPECT_EQ(builds_[0], 1) << "built once";
    EXPECT_EQ(notebook_.currentWidget(), tabs_[0]->page());
}

// Asked for while another tab is on show, the page is built in its place and the tab
// on show stays, whether it is before or after the built one.
TEST_F(OnDemandTabTest, BuildsAPageAskedForWithoutChangingTheTabOnShow) {
    for (const int on_show : {3, 1}) {
        Notebook fresh;  // a notebook of its own for each case
        fresh.notebook_.setCurrentIndex(on_show);
        QWidget* shown = fresh.notebook_.currentWidget();
        QSignalSpy changes(&fresh.notebook_, &QTabWidget::currentChanged);
        QWidget* page = fresh.tabs_[0]->page();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(fresh.builds_[0], 1);
        EXPECT_EQ(fresh.notebook_.indexOf(page), 2);
        EXPECT_EQ(fresh.notebook_.currentIndex(), on_show) << on_show;
        EXPECT_EQ(fresh.notebook_.currentWidget(), shown) << on_show;
        EXPECT_EQ(changes.count(), 0) << on_show;
        EXPECT_EQ(fresh.notebook_.tabText(2), "Later");
    }
}

// Once its owner is gone the tab builds nothing: showing it leaves the empty stand-in.
TEST(OnDemandTab, BuildsNothingOnceItsOwnerIsGone) {
    QTabWidget notebook;
    notebook.addTab(new QLabel(QStringLiteral("one")), QStringLiteral("One"));
    int builds = 0;
    auto owner = std::make_unique<QObject>();
    new OnDemandTab(&notebook, QStringLiteral("Later"), [&builds] { ++builds; return new QLabel; }, owner.get());
    owner.reset();
    notebook.setCurrentIndex(1);
    EXPECT_EQ(builds, 0);
    EXPECT_EQ(notebook.tabText(1), "Later");
}

}  // namespace
}  // namespace zorblax
