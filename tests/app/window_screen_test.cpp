#include "app/image_generator_gui.h"
#include "app/window_layout.h"
#include "ui/domain_selector.h"
#include "ui/generation_panel.h"
#include "ui/service_indicators.h"
#include "ui/style_selector.h"
#include "ui/wheel_scroll_area.h"

#include "support/ui/app_harness.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

using namespace zorblax;

namespace {

struct FitCase {
    const char* name;
    QSize available;
    QSize fitted;
};

const FitCase kFits[] = {
    {"LargeScreenKeepsTheDesignSize", {1920, 1040}, {1400, 865}},
    {"LaptopScreenShrinksBothWays", {1366, 740}, {1350, 700}},
    {"JustEnoughRoom", {1416, 905}, {1400, 865}},
    {"NoScreenKnown", {}, {1400, 865}},
};

class FittedWindowSize : public ::testing::TestWithParam<FitCase> {};

// The first and minimum size fit the available area, frame included; the design's size where it fits.
TEST_P(FittedWindowSize, StaysInsideTheAvailableArea) {
    EXPECT_EQ(fitted_window_size(QSize(1400, 865), GetParam().available), GetParam().fitted);
}

INSTANTIATE_TEST_SUITE_P(Screens, FittedWindowSize, ::testing::ValuesIn(kFits),
                         [](const auto& info) { return std::string(info.param.name); });

/** The window on the screen the test runs on: run by ctest on a 1366x768 and a
 *  1920x1080 offscreen screen (tests/app/data/screen_*.json). */
class WindowOnScreenSize : public test::WindowTest {
protected:
    void SetUp() override {
        start_window();
        if (HasFatalFailure()) return;
        available = app->window.screen()->availableGeometry();
        if (available.width() < 1366) GTEST_SKIP() << "needs a configured screen of at least 1366x768";
    }

    QRect available;
};

// The whole window, menus included, can be placed on the screen, and both trees show rows.
TEST_F(WindowOnScreenSize, WindowFitsTheScreenAndTreesShareTheHeight) {
    QMainWindow& window = app->window;
    EXPECT_LE(window.minimumSize().width(), available.width());
    EXPECT_LE(window.minimumSize().height(), available.height());
    window.move(available.topLeft());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(available.contains(window.frameGeometry())) << window.geometry().x() << "," << window.geometry().y() << " " << window.geometry().width() << "x" << window.geometry().height() << " frame " << window.frameGeometry().height() << " min " << window.minimumSizeHint().height();

    window.resize(available.size() - QSize(16, 40));  // as maximised
    QApplication::processEvents();
    const QTreeWidget* domains = app->gui->layout().domain_selector()->domain_tree();
    const QTreeWidget* styles = app->gui->layout().style_selector()->style_tree();
    // Neither tree takes all the spare height: they differ by less than a third.
    EXPECT_LT(std::abs(domains->height() - styles->height()), std::max(domains->height(), styles->height()) / 3)
        << domains->height() << " vs " << styles->height();
    if (available.height() >= 1000) {
        // A full-HD screen holds every domain group without scrolling the left pane.
        const int row = domains->visualItemRect(domains->topLevelItem(0)).height();
        EXPECT_GE(domains->viewport()->height(), domains->topLevelItemCount() * row);
        const auto* scroll = app->gui->layout().root()->findChild<WheelScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
    }
}

/** Whether the whole widget can be seen: shown, and not cut by the scroll area it is in. */
bool in_sight(const QWidget* widget) {
    return widget->isVisible() && widget->visibleRegion() == QRegion(widget->rect());
}

QPushButton* button_named(QWidget* root, const QString& text) {
    for (QPushButton* candidate : root->findChildren<QPushButton*>()) {
        if (candidate->text() == text) return candidate;
    }
    return nullptr;
}

struct SightCase {
    const char* name;
    bool more_open;
};

const SightCase kSights[] = {{"MoreOptionsClosed", false}, {"MoreOptionsOpen", true}};

class GenerateInSight : public WindowOnScreenSize, public ::testing::WithParamInterface<SightCase> {};

// At the size the window opens with, Generate Image, Add to Queue and Zorblax Me! are in
// sight, and so are the options just opened: the Service, Size and Images lists with
// "More Options" closed as it starts, its fields once it is opened.
TEST_P(GenerateInSight, ButtonsAndOpenedOptionsStayInSight) {
    QMainWindow& window = app->window;
    window.move(available.topLeft());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();
    GenerationPanel* panel = app->gui->layout().generation_panel();
    panel->more_button()->setChecked(GetParam().more_open);
    QApplication::processEvents();

    std::vector<std::pair<std::string, const QWidget*>> wanted;
    for (const QString& text :
         {QStringLiteral("Generate Image"), QStringLiteral("Add to Queue"), QStringLiteral("Zorblax Me!")}) {
        const QPushButton* button = button_named(app->gui->layout().root(), text);
        ASSERT_NE(button, nullptr) << text.toStdString();
        wanted.emplace_back(text.toStdString(), button);
    }
    if (GetParam().more_open) {
        wanted.emplace_back("Seed", panel->seed_edit());
        wanted.emplace_back("Transparent background", panel->transparent_check());
    } else {
        wanted.emplace_back("Service list", panel->service_combo());
        wanted.emplace_back("Size list", panel->size_combo());
        wanted.emplace_back("Images per click", panel->count_spin());
    }
    for (const auto& [name, widget] : wanted) {
        EXPECT_TRUE(in_sight(widget)) << name << " at " << widget->mapTo(&window, QPoint(0, 0)).y() << ", "
                                      << widget->visibleRegion().boundingRect().height() << " of "
                                      << widget->height() << " px seen (window " << window.height() << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(Options, GenerateInSight, ::testing::ValuesIn(kSights),
                         [](const auto& info) { return std::string(info.param.name); });

// The window opens at the design's size; maximised, all the extra height goes to the
// domain and style trees, none to empty space.
TEST_F(WindowOnScreenSize, ExtraHeightGoesToTheTrees) {
    QMainWindow& window = app->window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QTreeWidget* domains = app->gui->layout().domain_selector()->domain_tree();
    const QTreeWidget* styles = app->gui->layout().style_selector()->style_tree();
    const auto trees = [&] { return domains->height() + styles->height(); };
    const int window_before = window.height();
    const int trees_before = trees();
    window.showMaximized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.height() > window_before; }));
    QApplication::processEvents();
    const int grown = window.height() - window_before;
    if (grown < 100) GTEST_SKIP() << "the window fills this screen already";
    EXPECT_EQ(trees() - trees_before, grown) << "window " << window_before << " -> " << window.height() << ", trees "
                                             << trees_before << " -> " << trees();
}

// A long status text is cut at its own label; it never pushes into the key indicators,
// whose caption and labels keep their full width side by side.
TEST_F(WindowOnScreenSize, LongStatusLeavesTheIndicatorsWhole) {
    QMainWindow& window = app->window;
    window.move(available.topLeft());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    app->gui->layout().set_status(QStringLiteral(
        "Generator initialised - Pollinations ready, but Gemini-dependent features are disabled and so on, "
        "a status text far longer than any the window has room for"));
    QApplication::processEvents();
    const QWidget* indicators = app->gui->layout().service_indicators();
    QList<QLabel*> labels = indicators->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(labels.size(), 4);
    std::sort(labels.begin(), labels.end(), [](const QLabel* a, const QLabel* b) { return a->x() < b->x(); });
    for (int i = 0; i < labels.size(); ++i) {
        EXPECT_EQ(labels[i]->width(), labels[i]->minimumWidth()) << labels[i]->text().toStdString();
        if (i > 0) {
            EXPECT_LE(labels[i - 1]->geometry().right(), labels[i]->geometry().left()) << i;
        }
    }
    EXPECT_LE(indicators->mapTo(&window, QPoint(indicators->width(), 0)).x(), window.width());
    const QLabel* status = app->gui->layout().status_label();
    EXPECT_LT(status->mapTo(&window, QPoint(status->width(), 0)).x(), indicators->mapTo(&window, QPoint(0, 0)).x());
}

}  // namespace
