/*
 * Puts a domain tree and a style tree in one window, fills both from one catalogue, and drives
 * them by real mouse clicks and by program calls while they are locked and unlocked. Locking
 * clears the selection, closes the groups and greys the items, but the labels under the trees keep
 * their text. The tests therefore compare three things: what the tree has selected, what the label
 * says, and what the get_current_..._robust() calls return. Choices are made before or during a
 * lock, and the same state is then read again after the next switch.
 */
#include "ui/domain_selector.h"
#include "ui/style_selector.h"

#include "ui/selector_test_util.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

using namespace zorblax;
using namespace zorblax::test;

namespace {

/** Both sections in one window, as the controller lays them out. */
class SelectorLockTest : public ::testing::Test {
protected:
    // The window has to be on screen before a test starts, because clicks are aimed at item
    // rectangles that come from the tree's layout. A fatal failure here keeps the test body from
    // running.
    void SetUp() override {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(domain);
        layout->addWidget(style);
        domain->populate_domain_tree(catalogue);
        style->populate_style_tree(&catalogue);
        window.resize(700, 500);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // set_frame_state() takes "enabled", the opposite of locked, hence the negation.
    void lock_both(bool locked) {
        domain->set_frame_state(!locked);
        style->set_frame_state(!locked);
    }
    // Item rectangles are in viewport coordinates, so the click goes to the viewport and not to
    // the tree. The rectangle is read after scrolling, since scrolling moves it.
    static void click(QTreeWidget* tree, QTreeWidgetItem* item) {
        tree->scrollToItem(item);  // four rows only: bring the item into view first
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
    }
    // The iterator also visits children of closed groups, so hidden items must be grey too. An
    // empty tree passes.
    static bool all_items_grey(QTreeWidget* tree) {
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            if ((*it)->foreground(0).color() != QColor("grey")) return false;
        }
        return true;
    }
    // Asks whether a foreground is set at all, not which colour it is: an item painted explicitly
    // in the normal text colour would still count as marked.
    static bool no_item_marked(QTreeWidget* tree) {
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            if ((*it)->data(0, Qt::ForegroundRole).isValid()) return false;
        }
        return true;
    }

    // Declared before the window, so it is destroyed after the window and the two selectors, which
    // the window owns as children. The style tree is given its address.
    Catalogue catalogue = Catalogue::builtin();
    QWidget window;
    DomainSelector* domain = new DomainSelector(&window);
    StyleSelector* style = new StyleSelector(&window);
};

}  // namespace

TEST_F(SelectorLockTest, LockThenUnlockLeavesNoSelectionAndLabelsUnchanged) {
    auto* sciences = find_item(domain->domain_tree(), "Sciences");
    sciences->setExpanded(true);
    click(domain->domain_tree(), find_item(domain->domain_tree(), "Climate Science"));
    ASSERT_EQ(domain->selected_domain_label()->text(), "Climate Science");
    style->style_tree()->topLevelItem(0)->setExpanded(true);
    click(style->style_tree(), style->style_tree()->topLevelItem(0)->child(1));
    ASSERT_EQ(style->selected_style_label()->text(), "Any Style (Random)");

    lock_both(true);
    for (QTreeWidget* tree : {domain->domain_tree(), style->style_tree()}) {
        EXPECT_TRUE(tree->selectedItems().isEmpty());
        EXPECT_FALSE(any_group_open(tree));
        EXPECT_TRUE(all_items_grey(tree));
        EXPECT_EQ(tree->palette().color(QPalette::Base), tree->palette().color(QPalette::Button));
        EXPECT_EQ(tree->frameShadow(), QFrame::Raised);
    }
    EXPECT_FALSE(domain->domain_search()->isEnabled());
    EXPECT_FALSE(style->style_search()->isEnabled());
    EXPECT_TRUE(domain->is_locked());
    // The operations read the choice now, from the labels.
    EXPECT_EQ(domain->get_current_domain_robust(), "Climate Science");
    EXPECT_EQ(style->get_current_style_robust(), "Any Style (Random)");

    // Unlocking restores the look and the search fields, but not the selection that the lock
    // dropped.
    lock_both(false);
    for (QTreeWidget* tree : {domain->domain_tree(), style->style_tree()}) {
        EXPECT_TRUE(tree->selectedItems().isEmpty());
        EXPECT_FALSE(any_group_open(tree));
        EXPECT_TRUE(no_item_marked(tree));
        EXPECT_EQ(tree->selectionMode(), QAbstractItemView::SingleSelection);
        EXPECT_EQ(tree->frameShadow(), QFrame::Sunken);
    }
    EXPECT_TRUE(domain->domain_search()->isEnabled());
    EXPECT_TRUE(style->style_search()->isEnabled());
    EXPECT_EQ(domain->selected_domain_label()->text(), "Climate Science");
    EXPECT_EQ(style->selected_style_label()->text(), "Any Style (Random)");
}

TEST_F(SelectorLockTest, ClickOnALockedTreeChangesNothing) {
    auto* tree = domain->domain_tree();
    lock_both(true);
    auto* sciences = find_item(tree, "Sciences");
    auto* climate = find_item(tree, "Climate Science");

    click(tree, sciences);
    // A double click normally toggles a group, so it is tried as well as the single click.
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(sciences).center());
    EXPECT_FALSE(sciences->isExpanded());
    EXPECT_TRUE(tree->selectedItems().isEmpty());

    sciences->setExpanded(true);  // the program may open a group; the user still cannot choose
    click(tree, climate);
    EXPECT_TRUE(tree->selectedItems().isEmpty());
    EXPECT_EQ(domain->selected_domain_label()->text(), "None");

    // The same click now selects the item, which shows that the clicks above did reach it and were
    // ignored because of the lock.
    lock_both(false);
    sciences->setExpanded(true);
    click(tree, climate);
    EXPECT_EQ(selected_texts(tree), std::vector<std::string>{"Climate Science"});
}

TEST_F(SelectorLockTest, ProgramSelectionsInLockedTreesStayUntilTheNextLock) {
    lock_both(true);
    // The argument names group and item, "Arts & Humanities - Arts"; the label gets only the item,
    // "Arts".
    domain->select_domain_in_tree("Arts & Humanities - Arts");
    style->select_style_in_tree(catalogue.flattened_styles()[6]);
    EXPECT_EQ(domain->selected_domain_label()->text(), "Arts");
    EXPECT_EQ(selected_texts(style->style_tree()), std::vector<std::string>{catalogue.flattened_styles()[6]});

    // Unlocking does not clear a selection made during the lock; only the next lock does.
    lock_both(false);
    EXPECT_EQ(selected_texts(domain->domain_tree()), std::vector<std::string>{"Arts"});

    lock_both(true);
    EXPECT_TRUE(domain->domain_tree()->selectedItems().isEmpty());
    // Without a selection the label "Arts" reads as the group that contains it.
    EXPECT_EQ(domain->get_current_domain_robust(), "Arts & Humanities");
    EXPECT_EQ(style->get_current_style_robust(), catalogue.flattened_styles()[6]);
}

// The domain placeholder is put in before the lock and the style placeholder after it, so both
// orders are covered.
TEST_F(SelectorLockTest, FallbackLookShowsPlaceholdersAndIgnoresClicks) {
    domain->show_unavailable();
    lock_both(true);
    style->show_unavailable();
    EXPECT_EQ(tree_lines(domain->domain_tree()), std::vector<std::string>{"Generator not available"});
    EXPECT_EQ(tree_lines(style->style_tree()), std::vector<std::string>{"Styles not available"});
    // Both placeholders read as unavailable, whichever was filled in after the lock.
    EXPECT_EQ(style->style_tree()->topLevelItem(0)->foreground(0).color(), QColor("grey"));
    EXPECT_EQ(domain->domain_tree()->topLevelItem(0)->foreground(0).color(), QColor("grey"));
    EXPECT_FALSE(style->style_search()->isEnabled());

    click(style->style_tree(), style->style_tree()->topLevelItem(0));
    click(domain->domain_tree(), domain->domain_tree()->topLevelItem(0));
    EXPECT_TRUE(style->style_tree()->selectedItems().isEmpty());
    EXPECT_TRUE(domain->domain_tree()->selectedItems().isEmpty());
    // The two fallbacks differ in case: "None" for the domain, "none" for the style.
    EXPECT_EQ(domain->get_current_domain_robust(), "None");
    EXPECT_EQ(style->get_current_style_robust(), "none");
}
