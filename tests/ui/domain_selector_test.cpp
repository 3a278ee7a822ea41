/*
 * Drives a live DomainSelector with real mouse and key events and compares the tree, the label and
 * the getter after each step. The fixture fills the panel from the built-in catalogue and shows
 * it; the parameterised suites run tables of search texts and label texts against that same start
 * state. Three views of one choice are kept in step here: the tree's selection, the label's text,
 * and get_current_domain_robust(), which still has an answer from the label when nothing is
 * selected. The last two tests build bare panels, without a window, for long names and for the
 * placeholder tree.
 */
#include "ui/domain_selector.h"

#include "ui/selector_test_util.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace zorblax;
using namespace zorblax::test;

namespace {

// The catalogue is declared before the panel, so it is built first and destroyed last.
class DomainSelectorTest : public ::testing::Test {
protected:
    // The tree is filled before the window shows, and the wait matters because clicks need
    // laid-out rows. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        panel.populate_domain_tree(catalogue);
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    }

    /** Types text the way a user does, ending in a key release that runs the filter. */
    void search(const QString& text) {
        // setText sends no key event, so the End key supplies the release; End moves the cursor
        // and leaves the text as it was set.
        panel.domain_search()->setText(text);
        QTest::keyClick(panel.domain_search(), Qt::Key_End);
    }
    void click(QTreeWidgetItem* item) {
        auto* tree = panel.domain_tree();
        tree->scrollToItem(item);  // four rows only: bring the item into view first
        // visualItemRect answers in viewport coordinates, so the click goes to the viewport and
        // not to the tree widget itself.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
    }
    std::string label() const { return panel.selected_domain_label()->text().toStdString(); }

    Catalogue catalogue = Catalogue::builtin();
    DomainSelector panel;
};

}  // namespace

// "None" is selected from the start although its group is closed, so the selection cannot be taken
// as a sign that a row is visible.
TEST_F(DomainSelectorTest, PopulateChoosesNoneInsideCollapsedGeneral) {
    auto* tree = panel.domain_tree();
    ASSERT_EQ(tree->topLevelItemCount(), 7);
    EXPECT_FALSE(any_group_open(tree));
    auto* general = tree->topLevelItem(0);
    ASSERT_EQ(general->childCount(), 4);
    EXPECT_EQ(general->child(0)->text(0), "None");
    EXPECT_EQ(general->child(1)->text(0), "Random");
    EXPECT_EQ(general->child(2)->text(0), "Inspiration");
    EXPECT_EQ(tree->selectedItems(), QList<QTreeWidgetItem*>{general->child(0)});
    EXPECT_EQ(label(), "None");
    EXPECT_EQ(panel.get_current_domain_robust(), "None");

    // 57 records: one for each of the 7 groups and one for each of the 50 rows inside them. They
    // follow the tree's order at the start: 0 is the group "General", 1 is "None", 2 is "Random".
    // A record pairs the tree item with a value that may differ from the shown text, as "Random"
    // stands for "Any Domain (Random)".
    ASSERT_EQ(panel.domain_data().size(), 7u + 2u + 48u);
    const auto* random = tree->topLevelItem(0)->child(1);
    EXPECT_EQ(panel.domain_data()[0].second.type, "parent");
    EXPECT_EQ(panel.domain_data()[0].second.value, "General");
    const auto* record = &panel.domain_data()[2];
    EXPECT_EQ(record->first, random);
    EXPECT_EQ(record->second.type, "child");
    EXPECT_EQ(record->second.value, "Any Domain (Random)");
}

TEST_F(DomainSelectorTest, ClickingChildNamesItAndClickingGroupDropsTheSelection) {
    auto* tree = panel.domain_tree();
    tree->topLevelItem(2)->setExpanded(true);
    click(find_item(tree, "Climate Science"));
    EXPECT_EQ(label(), "Climate Science");
    EXPECT_EQ(panel.get_current_domain_robust(), "Climate Science");

    click(tree->topLevelItem(1));  // "Arts & Humanities"
    // A group takes the selection away from the child but never becomes the choice, so label and
    // getter go on naming the last child clicked.
    EXPECT_TRUE(tree->selectedItems().isEmpty());
    EXPECT_EQ(label(), "Climate Science");
    EXPECT_EQ(panel.get_current_domain_robust(), "Climate Science");

    click(find_item(tree, "Sciences"));
    click(tree->topLevelItem(0));
    // Sets the open state outright, so the next click finds its row whatever the click on the
    // group did.
    tree->topLevelItem(0)->setExpanded(true);
    click(tree->topLevelItem(0)->child(1));
    EXPECT_EQ(label(), "Any Domain (Random)");
    EXPECT_EQ(panel.get_current_domain_robust(), "Any Domain (Random)");
}

namespace {

// Lines in `shown` are as tree_lines gives them: a group flush left, its children indented by two
// spaces. An empty list means an empty tree.
struct DomainFilterCase {
    const char* name;
    QString search;
    std::vector<std::string> shown;
    std::vector<std::string> selected;
};

// Matches for "no". "Engineering & Technology" matches by its own name (tech-no-logy), so its
// whole group is listed, even "Aviation & Aerospace". "Sciences" does not match and appears just
// to hold the children that do, such as "Physics & Astronomy" (astro-no-my).
const std::vector<std::string> kNoMatches = {
    "General",  "  None", "Sciences", "  Physics & Astronomy", "  Marine Sciences & Oceanography",
    "Engineering & Technology", "  Engineering", "  Computer Science & IT", "  Robotics & Automation",
    "  Nanotechnology & Materials Science", "  Cybersecurity & Information Assurance",
    "  Renewable Energy & Sustainability", "  Aviation & Aerospace", "  Transportation & Automotive",
    "  Telecommunications", "Social Sciences", "  Economics"};
// "General" matches as a group and brings its four children; "Medicine & Health" is there for one
// matching child.
const std::vector<std::string> kGeneralMatches = {"General",     "  None", "  Random", "  Inspiration",
                                                  "  Wellbeing", "Medicine & Health", "  General Medicine"};

// The search text is used as typed: "none " with its trailing space finds nothing, since it is not
// trimmed. Where "None" is filtered out, as with "random", the selection must be empty.
const DomainFilterCase kDomainFilterCases[] = {
    {"Random", "random", {"General", "  Random"}, {}},
    {"No", "no", kNoMatches, {"None"}},
    {"NoneWithTrailingSpace", "none ", {}, {}},
    {"General", "general", kGeneralMatches, {"None"}},
    {"UpperCase", "GENERAL", kGeneralMatches, {"None"}},
    {"RegexCharactersAreLiteral", ".*", {}, {}},
    {"Brackets", "[a-z]+(", {}, {}},
    {"Backslash", "\\", {}, {}},
    {"NonAscii", QString::fromUtf8("Ärts é"), {}, {}},
    {"VeryLong", QString(10'000, QLatin1Char('a')), {}, {}},
    {"Ampersand", "& h",
     {"Arts & Humanities", "  Arts", "  Literature & Creative Writing", "  Music & Performing Arts",
      "  History & Archaeology", "  Philosophy & Ethics", "  Linguistics & Languages", "Medicine & Health",
      "  General Medicine", "  Public Health & Epidemiology", "  Pharmacy & Pharmacology", "  Veterinary Medicine",
      "  Neuroscience", "  Sports Science & Kinesiology"},
     {}},
};

// WithParamInterface adds just the parameter; TestWithParam would bring in a second
// ::testing::Test base beside the fixture's.
class DomainFilter : public DomainSelectorTest, public ::testing::WithParamInterface<DomainFilterCase> {};

}  // namespace

// The filter offers by plain lower-case substring tests; the choice ("None" here) stays where shown.
TEST_P(DomainFilter, ShowsMatchesAndKeepsTheChoiceWhereShown) {
    const auto& c = GetParam();
    search(c.search);
    const auto* tree = panel.domain_tree();
    EXPECT_EQ(tree_lines(tree), c.shown);
    EXPECT_EQ(selected_texts(tree), c.selected);
    // An empty tree passes this loop without a check; the comparison with `shown` covers that
    // case.
    for (int i = 0; i < tree->topLevelItemCount(); ++i) EXPECT_TRUE(tree->topLevelItem(i)->isExpanded());
    EXPECT_EQ(label(), "None");
}

// The case name becomes the end of the test's name, so it has to be unique in the table and made
// of letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, DomainFilter, ::testing::ValuesIn(kDomainFilterCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DomainSelectorTest, TypingKeepsAChosenSubdomainAndEmptyTextRestoresAllGroupsCollapsed) {
    auto* tree = panel.domain_tree();
    tree->topLevelItem(2)->setExpanded(true);
    click(find_item(tree, "Physics & Astronomy"));

    // Real keystrokes filter twice, for "p" and for "ph"; the chosen row matches both times.
    QTest::keyClicks(panel.domain_search(), "ph");
    EXPECT_EQ(selected_texts(tree), std::vector<std::string>{"Physics & Astronomy"});
    EXPECT_EQ(label(), "Physics & Astronomy");

    QTest::keyClick(panel.domain_search(), Qt::Key_Backspace);
    QTest::keyClick(panel.domain_search(), Qt::Key_Backspace);
    // The second Backspace empties the box, and all 57 rows are back.
    EXPECT_EQ(tree_lines(tree).size(), 7u + 2u + 48u);
    EXPECT_EQ(selected_texts(tree), std::vector<std::string>{"Physics & Astronomy"});
    // Only the group of the kept choice is opened to show it.
    EXPECT_TRUE(find_item(tree, "Sciences")->isExpanded());
    EXPECT_FALSE(tree->topLevelItem(0)->isExpanded());
}

// With the choice filtered away nothing is selected and no domain is used: the label
// says so too; so it does when the search matches nothing at all.
TEST_F(DomainSelectorTest, ChoiceFilteredAwaySaysNoneAsTheGetterDoes) {
    auto* tree = panel.domain_tree();
    tree->topLevelItem(2)->setExpanded(true);
    click(find_item(tree, "Physics & Astronomy"));
    // The label has to change along with the selection: the getter falls back on it, and a label
    // left at "Physics & Astronomy" would bring back a choice the user can no longer see.
    search("random");
    EXPECT_TRUE(tree->selectedItems().isEmpty());
    EXPECT_EQ(label(), "None");
    EXPECT_EQ(panel.get_current_domain_robust(), "None");

    click(find_item(tree, "Any Domain (Random)"));
    // The keys are added to the text already there, giving "randomzz", which matches nothing. Rows
    // are taken out of the tree, not hidden, so the count drops to 0.
    QTest::keyClicks(panel.domain_search(), "zz");
    EXPECT_EQ(tree->topLevelItemCount(), 0);
    EXPECT_EQ(label(), "None");
    EXPECT_EQ(panel.get_current_domain_robust(), "None");
}

namespace {

struct LabelRuleCase {
    const char* name;
    QString label;
    std::string expected;
};

// Without a selection, a label contained in a group's name answers with that group: "Arts" gives
// "Arts & Humanities". An empty or unknown label gives "None".
const LabelRuleCase kLabelRuleCases[] = {
    {"SubdomainInsideItsGroupName", "Arts", "Arts & Humanities"},
    {"EngineeringToo", "Engineering", "Engineering & Technology"},
    {"PlainSubdomain", "Climate Science", "Climate Science"},
    {"RandomDomain", "Any Domain (Random)", "Any Domain (Random)"},
    {"GroupName", "Sciences", "Sciences"},
    {"NoneLabel", "None", "None"},
    {"EmptyLabel", "", "None"},
    {"Unknown", "Quantum Basket Weaving", "None"},
};

class DomainLabelRule : public DomainSelectorTest, public ::testing::WithParamInterface<LabelRuleCase> {};

}  // namespace

TEST_P(DomainLabelRule, GetterAnswersFromTheLabelWithoutASelection) {
    // Filling the tree selected "None"; that has to go before the label can decide the answer.
    panel.domain_tree()->clearSelection();
    panel.selected_domain_label()->setText(GetParam().label);
    EXPECT_EQ(panel.get_current_domain_robust(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, DomainLabelRule, ::testing::ValuesIn(kLabelRuleCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DomainSelectorTest, RandomPickSelectsTheSubdomainAndOpensItsGroup) {
    auto* tree = panel.domain_tree();
    panel.set_frame_state(false);  // the program still selects in a locked tree
    panel.select_domain_in_tree("Sciences - Physics & Astronomy");
    EXPECT_EQ(selected_texts(tree), std::vector<std::string>{"Physics & Astronomy"});
    EXPECT_TRUE(find_item(tree, "Sciences")->isExpanded());
    EXPECT_EQ(label(), "Physics & Astronomy");

    // "Arts" exists, but under another group. Both parts of "group - subdomain" must fit,
    // otherwise the selection is cleared and the label keeps its last value.
    panel.select_domain_in_tree("Sciences - Arts");
    EXPECT_TRUE(tree->selectedItems().isEmpty());
    panel.select_domain_in_tree("Sciences");  // a group never stays selected
    EXPECT_TRUE(tree->selectedItems().isEmpty());
    EXPECT_EQ(label(), "Physics & Astronomy");
}

TEST(DomainSelectorLabel, LongValuesAreCutToFortySevenCharactersAndDots) {
    // The two names sit on either side of the limit: 51 characters become 47 plus three dots, 50
    // in total, while 50 stay whole.
    Catalogue custom{{}, {{"General", {}}, {"Long", {{std::string(51, 'x'), "g"}, {std::string(50, 'y'), "g"}}}}};
    DomainSelector panel;
    panel.populate_domain_tree(custom);
    panel.select_domain_in_tree("Long - " + std::string(51, 'x'));
    EXPECT_EQ(panel.selected_domain_label()->text().toStdString(), std::string(47, 'x') + "...");
    panel.select_domain_in_tree("Long - " + std::string(50, 'y'));
    EXPECT_EQ(panel.selected_domain_label()->text().toStdString(), std::string(50, 'y'));
}

TEST(DomainSelectorFallback, PlaceholderHasNoRecordAndSearchDoesNothing) {
    DomainSelector panel;
    panel.show_unavailable();
    ASSERT_EQ(tree_lines(panel.domain_tree()), std::vector<std::string>{"Generator not available"});
    EXPECT_TRUE(panel.domain_data().empty());
    panel.domain_search()->setText("arts");
    // Called directly, since setText sends no key release. A filter over real rows would empty the
    // tree for a text without a match; the placeholder has to stay.
    panel.filter_domains();
    EXPECT_EQ(tree_lines(panel.domain_tree()), std::vector<std::string>{"Generator not available"});
    EXPECT_EQ(panel.get_current_domain_robust(), "None");
}
