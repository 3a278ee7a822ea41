/*
 * Exercises the style tree, its search box, the "Selected:" label and the getter together, since
 * they have to agree on the chosen style. The fixture fills the panel from the built-in catalogue
 * and shows it, as real clicks need a laid out tree. A key release in the search box rebuilds the
 * tree, so item pointers and the shown texts change while the choice is carried over by value
 * where it can be. The tests therefore look items up again after a search and compare texts or
 * values, not pointers.
 */
#include "ui/style_selector.h"

#include "ui/selector_test_util.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace zorblax;
using namespace zorblax::test;

namespace {

// This text has 91 characters, one more than the 90 a row shows, so it is the shortest that gets
// cut: only the final "k" is lost, and the mark takes its place.
const std::string kPaperCutout =
    "paper cutout collage style with layered textures, bold shapes, and playful handcrafted look";
const std::string kChalkboard = "chalkboard sketch style with rough white chalk lines on a dark matte background";

class StyleSelectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        panel.populate_style_tree(&catalogue);
        panel.show();
        // Clicks depend on item positions, which are not settled before the window is exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    }

    /** Types text the way a user does, ending in a key release that runs the filter. */
    void search(const QString& text) {
        // setText replaces the whole text without a key event, so the filter has not run yet. The
        // End key only moves the cursor, and its release makes the filter run once on the full
        // text.
        panel.style_search()->setText(text);
        QTest::keyClick(panel.style_search(), Qt::Key_End);
    }
    void click(QTreeWidgetItem* item) {
        auto* tree = panel.style_tree();
        // An item in a collapsed group has no visible rectangle to click, so the group is opened
        // first. The item must not be null, and its rectangle is in viewport coordinates, which is
        // why the click goes to the viewport.
        if (item->parent()) item->parent()->setExpanded(true);
        tree->scrollToItem(item);  // four rows only: bring the item into view first
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
    }
    // Looks the style up by its full value, as the row's text may be cut. The result is null when
    // the filter has removed the style, and it holds only until the next rebuild.
    QTreeWidgetItem* item_for(const std::string& style) const {
        for (const auto& [item, record] : panel.style_data()) {
            if (record.value == style) return item;
        }
        return nullptr;
    }
    std::string label() const { return panel.selected_style_label()->text().toStdString(); }

    // Declared before the panel, which is given its address: members are destroyed in reverse
    // order, so the catalogue outlives the panel.
    Catalogue catalogue = Catalogue::builtin();
    StyleSelector panel;
};

}  // namespace

TEST(StyleSelectorStart, ShowsPlaceholderUntilPopulated) {
    StyleSelector panel;
    EXPECT_EQ(tree_lines(panel.style_tree()), std::vector<std::string>{"Styles not available"});
    EXPECT_TRUE(panel.style_data().empty());
    EXPECT_EQ(panel.get_current_style_robust(), "none");
}

TEST_F(StyleSelectorTest, PopulateChoosesNoneInsideCollapsedSpecialOptions) {
    auto* tree = panel.style_tree();
    ASSERT_EQ(tree->topLevelItemCount(), 7);
    EXPECT_FALSE(any_group_open(tree));
    EXPECT_EQ(tree_lines(tree)[0], "Special Options");
    EXPECT_EQ(selected_texts(tree), std::vector<std::string>{"None"});
    EXPECT_EQ(label(), "None");
    EXPECT_EQ(panel.get_current_style_robust(), "none");
    // The data has a record for the group rows too: 7 groups, 2 special options and 27 styles make
    // 36.
    EXPECT_EQ(panel.style_data().size(), 7u + 2u + 27u);

    // Records follow the tree from top to bottom: index 0 is the "Special Options" group, 1 is
    // "None" and 2 is the random entry.
    const auto& random = panel.style_data()[2];
    EXPECT_EQ(random.first->text(0), "Random");
    EXPECT_EQ(random.second.value, "Any Style (Random)");
    EXPECT_FALSE(random.second.display_text.has_value());

    int cut = 0;
    for (const auto& [item, record] : panel.style_data()) {
        // Records without a display text, such as the random entry, are passed over. The others
        // must show exactly the text recorded for them.
        if (!record.display_text) continue;
        EXPECT_EQ(item->text(0).toStdString(), *record.display_text);
        if (*record.display_text != record.value) {
            ++cut;
            EXPECT_EQ(*record.display_text, record.value.substr(0, 90) + ".");
        }
    }
    EXPECT_EQ(cut, 15);
}

// The full tree cuts with ".", a filtered tree with "..."; the choice survives the rebuild.
TEST_F(StyleSelectorTest, CutMarksDifferBetweenFullAndFilteredTree) {
    click(item_for(kPaperCutout));
    EXPECT_EQ(label(), kPaperCutout.substr(0, 90) + ".");
    EXPECT_EQ(panel.get_current_style_robust(), kPaperCutout);

    // The arrow key leaves the box empty, yet its release still rebuilds the tree, now with the
    // filtered tree's cut mark.
    QTest::keyClick(panel.style_search(), Qt::Key_Right);  // any key release in the empty box
    EXPECT_EQ(selected_texts(panel.style_tree()), std::vector<std::string>{kPaperCutout.substr(0, 90) + "..."});
    EXPECT_EQ(label(), kPaperCutout.substr(0, 90) + "...");
    EXPECT_EQ(panel.get_current_style_robust(), kPaperCutout);

    click(item_for(kChalkboard));  // 79 characters: shown whole
    EXPECT_EQ(label(), kChalkboard);
}

TEST_F(StyleSelectorTest, RandomFromFullTreeBecomesNoneOnFirstKeyRelease) {
    click(panel.style_tree()->topLevelItem(0)->child(1));
    EXPECT_EQ(label(), "Any Style (Random)");
    EXPECT_EQ(panel.get_current_style_robust(), "Any Style (Random)");

    QTest::keyClick(panel.style_search(), Qt::Key_Shift);
    EXPECT_EQ(selected_texts(panel.style_tree()), std::vector<std::string>{"None"});
    EXPECT_EQ(label(), "None");
    // The random entry differs between the two trees. The full one shows "Random" with the value
    // "Any Style (Random)", the filtered one shows "Any Style (Random)" with the value "any", so
    // the choice does not carry over.
    EXPECT_EQ(panel.style_tree()->topLevelItem(0)->child(1)->text(0), "Any Style (Random)");
    EXPECT_EQ(panel.style_data()[2].second.value, "any");
}

// Typed with real key events, one character at a time: each character filters once,
// so narrowing down to no style at all leaves nothing chosen rather than falling back
// to the random entry.
TEST_F(StyleSelectorTest, TypingIntoAPrefixThatMatchesNoStyleLeavesNothingChosen) {
    QTest::keyClicks(panel.style_search(), "ran");
    ASSERT_FALSE(selected_texts(panel.style_tree()).empty());
    // "rand" is in no style: the chosen one is gone and nothing takes its place.
    QTest::keyClick(panel.style_search(), 'd');
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    ASSERT_EQ(tree_lines(panel.style_tree()), (std::vector<std::string>{"Special Options", "  Any Style (Random)"}));
    EXPECT_TRUE(selected_texts(panel.style_tree()).empty());
}

namespace {

// The expected rows are written as tree_lines gives them, with children indented by two spaces; an
// empty list means that not even a group is left.
struct StyleFilterCase {
    const char* name;
    QString search;
    std::vector<std::string> shown;
};

// Matching ignores case, so "ONE" finds "None", but takes the text literally: "none " with its
// space finds nothing, and ".*" is not a pattern. Long rows keep 90 characters before the "...",
// so the first logo style ends in "symbolic si...".
const StyleFilterCase kStyleFilterCases[] = {
    {"Logo", "logo",
     {"Logo Design Styles",
      "  minimalist geometric logo style with clean lines, balanced negative space, and symbolic si...",
      "  vintage badge emblem style with ornate borders, classic typography, and heritage craftsman...",
      "  fluid organic logo style with flowing shapes, gradient blends, and natural movement patter..."}},
    {"One", "one", {"Special Options", "  None"}},
    {"Random", "random", {"Special Options", "  Any Style (Random)"}},
    {"UpperCase", "ONE", {"Special Options", "  None"}},
    {"TrailingSpace", "none ", {}},
    {"RegexCharactersAreLiteral", ".*", {}},
    {"Parenthesis", "(claymation", {"Cartoon & Playful Styles",
                                    "  clay animation (claymation) style with sculpted textures, handcrafted "
                                    "imperfections, and s..."}},
    {"Apostrophe", "children's", {"Traditional Art Styles",
                                  "  vintage children's book illustration style with hand-drawn textures, muted "
                                  "colours, and wh..."}},
    {"NonAscii", QString::fromUtf8("aquarelle à l'eau"), {}},
    {"VeryLong", QString(10'000, QLatin1Char('z')), {}},
};

// The fixture already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class StyleFilter : public StyleSelectorTest, public ::testing::WithParamInterface<StyleFilterCase> {};

}  // namespace

TEST_P(StyleFilter, ShowsOnlyMatches) {
    search(GetParam().search);
    EXPECT_EQ(tree_lines(panel.style_tree()), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Cases, StyleFilter, ::testing::ValuesIn(kStyleFilterCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StyleSelectorTest, WithoutAChoiceTheFilterPicksFirstStyleThenSpecialItem) {
    panel.style_tree()->clearSelection();
    search("logo");
    EXPECT_EQ(selected_texts(panel.style_tree()), std::vector<std::string>{tree_lines(panel.style_tree())[1].substr(2)});
    EXPECT_EQ(panel.get_current_style_robust(),
              "minimalist geometric logo style with clean lines, balanced negative space, and symbolic simplicity");

    panel.style_tree()->clearSelection();
    search("random");
    EXPECT_EQ(selected_texts(panel.style_tree()), std::vector<std::string>{"Any Style (Random)"});
    // Picked by the search, the random entry shows its value "any" in the label, while a click on
    // it in the full tree shows "Any Style (Random)".
    EXPECT_EQ(label(), "any");
    EXPECT_EQ(panel.get_current_style_robust(), "any");
}

// A chosen style that the filter hides is not replaced by a special item: nothing is selected.
// What "Selected:" shows is what is used: a search that leaves no style to choose
// uses none, and says so, whether a style was clicked or picked by the search itself.
TEST_F(StyleSelectorTest, HiddenChoiceSaysNoneAsTheGetterDoes) {
    click(item_for(kChalkboard));
    search("random");
    EXPECT_TRUE(panel.style_tree()->selectedItems().isEmpty());
    EXPECT_EQ(label(), "None");
    EXPECT_EQ(panel.get_current_style_robust(), "none");
}

TEST_F(StyleSelectorTest, ASearchThatMatchesNothingSaysNone) {
    QTest::keyClicks(panel.style_search(), "Water");
    ASSERT_NE(label(), "None") << "the first match is chosen while typing";
    // These keys are added to the first ones, so the box ends with "Watercolor", and the style
    // picked for "Water" has to be given up on the way.
    QTest::keyClicks(panel.style_search(), "color");
    EXPECT_TRUE(panel.style_tree()->selectedItems().isEmpty());
    EXPECT_EQ(label(), "None");
    EXPECT_EQ(panel.get_current_style_robust(), "none");
}

TEST_F(StyleSelectorTest, LabelRuleMapsShownTextsBackToStyles) {
    click(item_for(kPaperCutout));
    panel.set_frame_state(false);
    EXPECT_EQ(panel.get_current_style_robust(), kPaperCutout);
    // Only the label changes here, not the tree, and the getter follows it: after
    // set_frame_state(false) the shown text decides. A cut text maps back to its full style, and a
    // text that fits no entry, such as "pixel art", gives "none".
    panel.selected_style_label()->setText("Any Style (Random)");
    EXPECT_EQ(panel.get_current_style_robust(), "Any Style (Random)");
    panel.selected_style_label()->setText("None");
    EXPECT_EQ(panel.get_current_style_robust(), "none");
    panel.selected_style_label()->setText("pixel art");
    EXPECT_EQ(panel.get_current_style_robust(), "none");
}

TEST_F(StyleSelectorTest, RandomPickSelectsTheStyleOrFallsBackToNone) {
    auto* tree = panel.style_tree();
    panel.set_frame_state(false);
    panel.select_style_in_tree(kPaperCutout);
    EXPECT_EQ(selected_texts(tree), std::vector<std::string>{kPaperCutout.substr(0, 90) + "."});
    EXPECT_TRUE(find_item(tree, "Cartoon & Playful Styles")->isExpanded());
    EXPECT_EQ(label(), kPaperCutout.substr(0, 90) + ".");

    panel.set_frame_state(true);
    search("one");
    // The search for "one" left "None" as the only entry to fall back on.
    panel.select_style_in_tree(kChalkboard);  // filtered away: "None" instead
    EXPECT_EQ(selected_texts(tree), std::vector<std::string>{"None"});
    EXPECT_EQ(label(), "None");

    search("logo");
    // With "logo" the tree holds neither the wanted style nor "None", so the call has to end with
    // nothing selected, not with the wrong style.
    panel.select_style_in_tree(kChalkboard);
    EXPECT_TRUE(tree->selectedItems().isEmpty());
}
