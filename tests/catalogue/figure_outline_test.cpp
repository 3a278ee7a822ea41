/*
 * Runs small Markdown-like texts through parse_outline and compares the title and figures it
 * returns with the expected ones. A table drives one named case per row, and a separate test
 * builds an overlong text to check the cap.
 */
#include "catalogue/figure_outline.h"

#include <gtest/gtest.h>

namespace zorblax {

// GoogleTest finds this by argument-dependent lookup, so it stays outside the unnamed namespace; a
// failed comparison then shows title and details.
void PrintTo(const OutlineItem& item, std::ostream* out) { *out << "{\"" << item.title << "\", \"" << item.details << "\"}"; }

namespace {

struct OutlineCase {
    // Becomes the end of the test's name, so it must be unique in the table and hold no spaces or
    // punctuation.
    const char* name;
    std::string text;
    std::string title;
    std::vector<OutlineItem> items;
};

// A single "#" heading with figures below it becomes the title ("# Mitosis", then "## Prophase"),
// but two "#" headings in a row are two figures and the title stays empty. Nested bullets lose
// their marker and are joined by newlines into the details.
const OutlineCase kCases[] = {
    {"PlainLines", "Prophase\n\nMetaphase\r\nAnaphase\rTelophase\n", "",
     {{"Prophase", ""}, {"Metaphase", ""}, {"Anaphase", ""}, {"Telophase", ""}}},
    {"Bullets", "- Prophase\n* Metaphase\n+ Anaphase\n1. Telophase\n2) Cytokinesis\n", "",
     {{"Prophase", ""}, {"Metaphase", ""}, {"Anaphase", ""}, {"Telophase", ""}, {"Cytokinesis", ""}}},
    {"NestedBulletsAreDetails", "- Prophase\n  - chromatin condenses\n  - spindle forms\n- Metaphase\n", "",
     {{"Prophase", "chromatin condenses\nspindle forms"}, {"Metaphase", ""}}},
    {"TopHeadingNamesTheSet", "# Mitosis\n\n## Prophase\nChromosomes condense.\n- two chromatids\n## Metaphase ##\n",
     "Mitosis", {{"Prophase", "Chromosomes condense.\ntwo chromatids"}, {"Metaphase", ""}}},
    {"TopHeadingsOnlyAreFigures", "# Prophase\n# Metaphase\n", "", {{"Prophase", ""}, {"Metaphase", ""}}},
    {"TopHeadingWithBullets", "# Mitosis\n- Prophase\n- Metaphase\n", "Mitosis", {{"Prophase", ""}, {"Metaphase", ""}}},
    {"RulesCommentsAndEmptyHeadingsSkipped", "\xEF\xBB\xBF---\n<!-- speaker -->\n##\nProphase\n***\nMetaphase\n", "",
     {{"Prophase", ""}, {"Metaphase", ""}}},
    {"HashWithoutSpaceIsText", "#hashtag figure\n", "", {{"#hashtag figure", ""}}},
    {"Empty", "\n  \n", "", {}},
};

class OutlineParse : public ::testing::TestWithParam<OutlineCase> {};

TEST_P(OutlineParse, GivesTheFiguresInOrder) {
    const auto& c = GetParam();
    const Outline outline = parse_outline(c.text);
    EXPECT_EQ(outline.title, c.title);
    EXPECT_EQ(outline.items, c.items);
}

INSTANTIATE_TEST_SUITE_P(Cases, OutlineParse, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OutlineParse, StopsAtTheLimit) {
    std::string text;
    for (std::size_t i = 0; i < kMaxOutlineItems + 5; ++i) text += "figure " + std::to_string(i) + "\n";
    const Outline outline = parse_outline(text);
    // Ends the test here on a wrong count, before back() could be called on an empty list.
    ASSERT_EQ(outline.items.size(), kMaxOutlineItems);
    EXPECT_EQ(outline.items.back().title, "figure " + std::to_string(kMaxOutlineItems - 1));
}

}  // namespace
}  // namespace zorblax
