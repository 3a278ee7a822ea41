/*
 * Pins the built-in catalogue of styles and domain guidance: the order and size of its tables, the
 * flattened lists made from them, and the rules for names and texts. The tests read one shared
 * constant catalogue, partly through helpers that collect group names and subdomains in table
 * order. Many expectations are exact counts, positions or lengths, so adding, moving or rewording
 * an entry usually means changing the numbers here too.
 */
#include "catalogue/catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using namespace zorblax;

namespace {

const Catalogue& catalogue() {
    // Built on the first call and kept for the whole run; being constant, it cannot carry changes
    // from one test into another.
    static const Catalogue c = Catalogue::builtin();
    return c;
}

std::vector<std::string> group_names() {
    std::vector<std::string> out;
    for (const auto& g : catalogue().domain_guidance) out.push_back(g.name);
    return out;
}

// Copies the subdomains into one list in table order. The link to their group is lost, so a check
// that needs the group walks the nested tables itself.
std::vector<Subdomain> all_subdomains() {
    std::vector<Subdomain> out;
    for (const auto& g : catalogue().domain_guidance) out.insert(out.end(), g.subdomains.begin(), g.subdomains.end());
    return out;
}

bool is_ascii(const std::string& s) {
    // The cast matters where char is signed: the byte 0xC3 would be -61 there and pass as below
    // 0x80.
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool has_quote_or_backslash(const std::string& s) { return s.find_first_of("'\"\\") != std::string::npos; }

}  // namespace

// Both tables keep their order: trees, random picks and Gemini requests depend on it.
TEST(CatalogueTest, CategoriesAndGroupsInOrderWithTheirCounts) {
    std::vector<std::pair<std::string, std::size_t>> categories;
    for (const auto& c : catalogue().styles) categories.emplace_back(c.name, c.styles.size());
    const std::vector<std::pair<std::string, std::size_t>> expected_categories = {
        {"Traditional Art Styles", 5},        {"Digital & Modern Aesthetics", 5}, {"Cartoon & Playful Styles", 8},
        {"Technical & Conceptual Styles", 3}, {"Logo Design Styles", 3},          {"Marketing & Commercial Styles", 3},
    };
    // Compares names, counts and order at once, so two swapped categories fail even though the
    // totals stay equal.
    EXPECT_EQ(categories, expected_categories);

    std::vector<std::pair<std::string, std::size_t>> groups;
    for (const auto& g : catalogue().domain_guidance) groups.emplace_back(g.name, g.subdomains.size());
    const std::vector<std::pair<std::string, std::size_t>> expected_groups = {
        {"General", 2},         {"Arts & Humanities", 6}, {"Sciences", 9},        {"Engineering & Technology", 9},
        {"Medicine & Health", 6}, {"Social Sciences", 5},  {"Applied Fields", 11},
    };
    EXPECT_EQ(groups, expected_groups);
}

TEST(CatalogueTest, FlattenedListsStartAndEndWithTheTableRows) {
    const auto styles = catalogue().flattened_styles();
    // The sum of the category sizes: 5 + 5 + 8 + 3 + 3 + 3 = 27.
    ASSERT_EQ(styles.size(), 27u);
    EXPECT_EQ(styles.front(),
              "watercolour painting style with delicate washes, soft brushstrokes, and organic blending");
    // Ten styles come before the third category, so index 17 is the last of its eight and guards a
    // boundary between categories.
    EXPECT_EQ(styles[17], "paper cutout collage style with layered textures, bold shapes, and playful handcrafted look");
    EXPECT_EQ(styles.back(),
              "conceptual infographic style with data visualization, iconography, and clear information architecture");

    const auto domains = catalogue().flattened_domains();
    // The sum of the group sizes: 2 + 6 + 9 + 9 + 6 + 5 + 11 = 48.
    ASSERT_EQ(domains.size(), 48u);
    EXPECT_EQ(domains.front(), "General - Inspiration");
    // Eight subdomains precede Sciences, so index 15 is the eighth of that group.
    EXPECT_EQ(domains[15], "Sciences - Climate Science");
    EXPECT_EQ(domains.back(), "Applied Fields - Disaster Management & Resilience");
}

TEST(CatalogueTest, SubdomainNamesAreUniqueAndNeverAGroupName) {
    std::set<std::string> names;
    // insert() reports false for a name already in the set, which catches duplicates across groups
    // as well as within one.
    for (const auto& sub : all_subdomains()) EXPECT_TRUE(names.insert(sub.name).second) << sub.name;
    for (const auto& group : group_names()) EXPECT_EQ(names.count(group), 0u) << group;

    int found = 0;
    for (const auto& g : catalogue().domain_guidance) {
        for (const auto& sub : g.subdomains) {
            if (sub.name == "Climate Science") {
                ++found;
                EXPECT_EQ(g.name, "Sciences");
            }
        }
    }
    // Without this count the test would also pass if the name were absent, because the group check
    // inside the loop would never run.
    EXPECT_EQ(found, 1);
}

// The first " - " of a qualified name must always be the separator.
TEST(CatalogueTest, NoNameContainsTheSeparator) {
    // "Sciences - Climate Science" then splits in one way, after "Sciences". A hyphen without
    // spaces on both sides is still allowed.
    for (const auto& group : group_names()) EXPECT_EQ(group.find(" - "), std::string::npos) << group;
    for (const auto& sub : all_subdomains()) EXPECT_EQ(sub.name.find(" - "), std::string::npos) << sub.name;
}

TEST(CatalogueTest, TextsArePlainAsciiWithOneApostrophe) {
    for (const auto& group : group_names()) {
        EXPECT_TRUE(!group.empty() && is_ascii(group) && !has_quote_or_backslash(group)) << group;
    }
    for (const auto& sub : all_subdomains()) {
        EXPECT_TRUE(!sub.name.empty() && is_ascii(sub.name) && !has_quote_or_backslash(sub.name)) << sub.name;
        EXPECT_TRUE(!sub.guidance.empty() && is_ascii(sub.guidance) && !has_quote_or_backslash(sub.guidance))
            << sub.guidance;
        EXPECT_NE(sub.guidance.back(), '.') << sub.guidance;
    }
    // Styles may contain a quote, unlike the other texts, so such styles are collected and then
    // compared with the one expected exception.
    std::vector<std::string> with_quote;
    for (const auto& category : catalogue().styles) {
        EXPECT_TRUE(is_ascii(category.name) && !has_quote_or_backslash(category.name)) << category.name;
        for (const auto& style : category.styles) {
            EXPECT_TRUE(!style.empty() && is_ascii(style)) << style;
            if (has_quote_or_backslash(style)) with_quote.push_back(style);
        }
    }
    ASSERT_EQ(with_quote.size(), 1u);
    EXPECT_EQ(with_quote[0], catalogue().flattened_styles()[1]);
    EXPECT_NE(with_quote[0].find("children's"), std::string::npos);
}

TEST(CatalogueTest, LengthsStayInTheirRanges) {
    // Both bounds are inclusive. size() counts bytes, which equals characters because the texts
    // are plain ASCII.
    auto expect_range = [](const std::string& text, std::size_t lo, std::size_t hi) {
        EXPECT_GE(text.size(), lo) << text;
        EXPECT_LE(text.size(), hi) << text;
    };
    for (const auto& category : catalogue().styles) expect_range(category.name, 18, 29);
    for (const auto& group : group_names()) expect_range(group, 7, 24);

    std::size_t longest_subdomain = 0;
    for (const auto& sub : all_subdomains()) {
        expect_range(sub.name, 4, 43);
        expect_range(sub.guidance, 46, 79);
        longest_subdomain = std::max(longest_subdomain, sub.name.size());
    }
    // This name has 43 characters, the upper bound used above, so that bound is reached and not
    // merely respected.
    EXPECT_EQ(longest_subdomain, std::string("Political Science & International Relations").size());

    std::size_t longest_qualified = 0;
    for (const auto& name : catalogue().flattened_domains()) longest_qualified = std::max(longest_qualified, name.size());
    // Here 24 + 3 + 37 = 64 characters. The longest subdomain is not part of the longest qualified
    // name, so the two maxima are measured separately.
    EXPECT_EQ(longest_qualified, std::string("Engineering & Technology - Cybersecurity & Information Assurance").size());

    int cut_in_trees = 0;
    for (const auto& style : catalogue().flattened_styles()) {
        expect_range(style, 75, 111);
        // A style of exactly 90 characters is not counted; one of 91 is.
        if (style.size() > 90) ++cut_in_trees;
    }
    EXPECT_EQ(cut_in_trees, 15);
}
