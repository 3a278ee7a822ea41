/*
 * Checks how a domain pick and a style text become a ResolvedSelection, which console lines are
 * written on the way, and how such a record is logged afterwards. In the resolution tests a
 * scripted random source hands out known indices and a log capture collects the lines, so both the
 * record and the order of the steps can be compared. The logging tests mostly start from records
 * built by hand with record(). The last tests join the two halves and read the domain texts back
 * into picks.
 */
#include "catalogue/selection.h"

#include "support/core/log_capture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace zorblax;

namespace {

/** Answers each draw with the next scripted index and remembers the range asked for. */
class ScriptedRandom : public RandomSource {
public:
    explicit ScriptedRandom(std::vector<int> picks) : picks_(std::move(picks)) {}
    // A draw beyond the end of the script makes at() throw, so code that draws more often than a
    // case expects fails at once. The index is returned without a check against lo and hi; tests
    // that care look at the recorded ranges.
    int uniform_int(int lo, int hi) override {
        ranges.emplace_back(lo, hi);
        return picks_.at(next_++);
    }
    // Holds one entry for each draw, so its size also tells how many draws were made.
    std::vector<std::pair<int, int>> ranges;

private:
    std::vector<int> picks_;
    std::size_t next_ = 0;
};

// Built on the first call and then shared by the tests through a const reference, so no test can
// change it for another.
const Catalogue& catalogue() {
    static const Catalogue c = Catalogue::builtin();
    return c;
}

// The first entry of the flattened style list: the case that hands out index 0 expects this text.
// kPaperCutout below is the entry at index 17.
const std::string kWatercolour =
    "watercolour painting style with delicate washes, soft brushstrokes, and organic blending";
const std::string kPaperCutout =
    "paper cutout collage style with layered textures, bold shapes, and playful handcrafted look";
const std::string kClimate = "Represent global climate patterns, change, and environmental impact";
const std::string kArtsGuidance = "Focus on cultural, historical, or philosophical themes with artistic expression";
// A bare group name has no single guidance text, so its context is the whole group written out:
// names and texts in single quotes, entries in order, with braces around them. The punctuation and
// the order are part of the expected result.
const std::string kGeneralMap =
    "{'Inspiration': 'Create a visually stunning and inspiring image', "
    "'Wellbeing': 'Focus on uplifting, positive, and mood-enhancing themes'}";
const std::string kArtsHumanitiesMap =
    "{'Arts': 'Focus on cultural, historical, or philosophical themes with artistic expression', "
    "'Literature & Creative Writing': 'Evoke narrative, poetic imagery, or literary themes', "
    "'Music & Performing Arts': 'Capture rhythm, performance, or auditory experiences visually', "
    "'History & Archaeology': 'Recreate historical events, artifacts, or ancient civilizations', "
    "'Philosophy & Ethics': 'Illustrate abstract concepts, moral dilemmas, or thought experiments', "
    "'Linguistics & Languages': 'Visualise communication, language structures, or translation'}";

// Stands for a missing context or style. The console lines and the log entry show a missing
// context as the word None.
const std::optional<std::string> kAbsent;

// One input with its full outcome. The domain is kept as text and turned into a pick by the test,
// so the rows also cover how special texts such as "None" are read.
struct ResolutionCase {
    const char* name;
    std::string domain;
    std::string style;
    std::vector<int> picks;  // indices handed to the draws, in the order they are made
    ResolvedSelection expected;
    // The complete console output in order. An extra, missing or moved line fails the case.
    std::vector<std::string> lines;
};

// Builds an expected record by position, so the order in the braces must match that of
// ResolvedSelection. The original text goes through domain_pick, which makes "Any Domain (Random)"
// a random pick but "none" in small letters an ordinary name.
ResolvedSelection record(std::string original, std::string name, std::optional<std::string> context, bool has_domain,
                         std::optional<std::string> style, std::optional<std::string> random_style = std::nullopt) {
    // Presence decides, not content: an empty style string still sets has_style, and the
    // EmptyStyleCountsAsNone case below depends on that.
    const bool has_style = style.has_value();
    return {domain_pick(original), std::move(name), std::move(context), has_domain, std::move(style), has_style,
            std::move(random_style)};
}

// The picks {17, 15} mean style 17 and domain 15, because the style is drawn first. A name with "
// - " is looked up only inside its group: "Sciences - Arts" logs a context of None although Arts
// exists elsewhere, and an unknown group logs no context line at all. A name without the separator
// is tried as a group first and then searched for among the subdomains, so "Climate Science" logs
// None and then the text found. A search that finds nothing adds no line.
const ResolutionCase kResolutionCases[] = {
    {"NoDomainNoStyle", "None", "none", {},
     record("None", "None", kAbsent, false, kAbsent),
     {"PROCESSING - Domain: 'None', Style: 'none'", "PROCESSED - Has Domain: False, Domain Context: None, Has Style: False"}},
    {"RandomDomainAndRandomStyle", "Any Domain (Random)", "Any Style (Random)", {17, 15},
     record("Any Domain (Random)", "Sciences - Climate Science", kClimate, true, kPaperCutout, kPaperCutout),
     {"PROCESSING - Domain: 'Any Domain (Random)', Style: 'Any Style (Random)'",
      "Random style selected: " + kPaperCutout, "Random domain selected: Sciences - Climate Science",
      "PROCESSED - Has Domain: True, Domain Context: " + kClimate + ", Has Style: True"}},
    {"AnyStyleLeavesNoRandomName", "None", "any", {0},
     record("None", "None", kAbsent, false, kWatercolour),
     {"PROCESSING - Domain: 'None', Style: 'any'", "Random style selected: " + kWatercolour,
      "PROCESSED - Has Domain: False, Domain Context: None, Has Style: True"}},
    {"BareSubdomainFoundBySearch", "Climate Science", "none", {},
     record("Climate Science", "Climate Science", kClimate, true, kAbsent),
     {"PROCESSING - Domain: 'Climate Science', Style: 'none'", "Domain context from standalone: None",
      "Domain context found via search: " + kClimate,
      "PROCESSED - Has Domain: True, Domain Context: " + kClimate + ", Has Style: False"}},
    {"QualifiedName", "Sciences - Climate Science", "none", {},
     record("Sciences - Climate Science", "Sciences - Climate Science", kClimate, true, kAbsent),
     {"PROCESSING - Domain: 'Sciences - Climate Science', Style: 'none'", "Domain context from subdomain: " + kClimate,
      "PROCESSED - Has Domain: True, Domain Context: " + kClimate + ", Has Style: False"}},
    {"QualifiedNameSplitsOnlyAtSeparator", "Engineering & Technology - Cybersecurity & Information Assurance", "none",
     {},
     record("Engineering & Technology - Cybersecurity & Information Assurance",
            "Engineering & Technology - Cybersecurity & Information Assurance",
            std::string("Represent digital protection, data security, or cyber threats"), true, kAbsent),
     {"PROCESSING - Domain: 'Engineering & Technology - Cybersecurity & Information Assurance', Style: 'none'",
      "Domain context from subdomain: Represent digital protection, data security, or cyber threats",
      "PROCESSED - Has Domain: True, Domain Context: Represent digital protection, data security, or cyber threats, "
      "Has Style: False"}},
    {"GroupNameGivesItsMap", "General", kWatercolour, {},
     record("General", "General", kGeneralMap, true, kWatercolour),
     {"PROCESSING - Domain: 'General', Style: '" + kWatercolour + "'", "Specific style selected: " + kWatercolour,
      "Domain context from standalone: " + kGeneralMap,
      "PROCESSED - Has Domain: True, Domain Context: " + kGeneralMap + ", Has Style: True"}},
    {"SixEntryGroupMap", "Arts & Humanities", "none", {},
     record("Arts & Humanities", "Arts & Humanities", kArtsHumanitiesMap, true, kAbsent),
     {"PROCESSING - Domain: 'Arts & Humanities', Style: 'none'", "Domain context from standalone: " + kArtsHumanitiesMap,
      "PROCESSED - Has Domain: True, Domain Context: " + kArtsHumanitiesMap + ", Has Style: False"}},
    {"SubdomainOfAnotherGroup", "Sciences - Arts", "none", {},
     record("Sciences - Arts", "Sciences - Arts", kAbsent, true, kAbsent),
     {"PROCESSING - Domain: 'Sciences - Arts', Style: 'none'", "Domain context from subdomain: None",
      "PROCESSED - Has Domain: True, Domain Context: None, Has Style: False"}},
    {"QualifiedNameOfUnknownGroupWritesNothing", "Nowhere - Arts", "none", {},
     record("Nowhere - Arts", "Nowhere - Arts", kAbsent, true, kAbsent),
     {"PROCESSING - Domain: 'Nowhere - Arts', Style: 'none'",
      "PROCESSED - Has Domain: True, Domain Context: None, Has Style: False"}},
    {"UnknownText", "Quantum Basket Weaving", "none", {},
     record("Quantum Basket Weaving", "Quantum Basket Weaving", kAbsent, true, kAbsent),
     {"PROCESSING - Domain: 'Quantum Basket Weaving', Style: 'none'", "Domain context from standalone: None",
      "PROCESSED - Has Domain: True, Domain Context: None, Has Style: False"}},
    {"SpecialValuesAreCaseSensitive", "none", "ANY", {},
     record("none", "none", kAbsent, true, std::string("ANY")),
     {"PROCESSING - Domain: 'none', Style: 'ANY'", "Specific style selected: ANY",
      "Domain context from standalone: None",
      "PROCESSED - Has Domain: True, Domain Context: None, Has Style: True"}},
    {"CapitalNoneIsAStyleText", "Arts", "None", {},
     record("Arts", "Arts", kArtsGuidance, true, std::string("None")),
     {"PROCESSING - Domain: 'Arts', Style: 'None'", "Specific style selected: None",
      "Domain context from standalone: None", "Domain context found via search: " + kArtsGuidance,
      "PROCESSED - Has Domain: True, Domain Context: " + kArtsGuidance + ", Has Style: True"}},
};

class Resolution : public ::testing::TestWithParam<ResolutionCase> {};

}  // namespace

TEST_P(Resolution, GivesTheRecordAndTheConsoleLines) {
    const auto& c = GetParam();
    ScriptedRandom random(c.picks);
    // Has to exist before the call below, or the lines written during resolution would not be
    // collected.
    test::LogCapture log;

    const auto r = resolve_selection(catalogue(), random, domain_pick(c.domain), c.style);

    // The fields are compared one at a time, so that a failure names the one that differs.
    EXPECT_EQ(r.original_domain, c.expected.original_domain);
    EXPECT_EQ(r.domain_name, c.expected.domain_name);
    EXPECT_EQ(r.domain_context, c.expected.domain_context);
    EXPECT_EQ(r.has_domain, c.expected.has_domain);
    EXPECT_EQ(r.selected_style, c.expected.selected_style);
    EXPECT_EQ(r.has_style, c.expected.has_style);
    EXPECT_EQ(r.random_style_name, c.expected.random_style_name);
    EXPECT_EQ(log.lines(), c.lines);
    // Catches a draw that was expected but not made; one draw too many has already thrown in
    // ScriptedRandom.
    EXPECT_EQ(random.ranges.size(), c.picks.size());
}

INSTANTIATE_TEST_SUITE_P(Cases, Resolution, ::testing::ValuesIn(kResolutionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Each draw covers the whole flattened list, and the style is drawn first.
TEST(ResolutionDraws, StyleIsDrawnBeforeDomainOverWholeLists) {
    // These are the highest indices of the two lists, 27 styles and 48 domains, so the test also
    // shows that the upper bound of a draw is included. Drawn in the other order, 47 would be an
    // index beyond the styles.
    ScriptedRandom random({26, 47});
    test::LogCapture log;
    const auto r = resolve_selection(catalogue(), random, Pick::random(), "any");
    EXPECT_EQ(random.ranges, (std::vector<std::pair<int, int>>{{0, 26}, {0, 47}}));
    EXPECT_EQ(r.domain_name, "Applied Fields - Disaster Management & Resilience");
    EXPECT_EQ(r.domain_context, "Illustrate responses to natural disasters, crises, and recovery systems");
    // Index 26 is the last style, so the draw must have been used without an offset.
    EXPECT_EQ(r.selected_style, catalogue().flattened_styles().back());
}

TEST(ResolutionDraws, SeededSourceRepeatsItsPicks) {
    test::LogCapture log;
    // Two separate sources with the same seed. They stay in step only while both calls of each
    // round make the same number of draws in the same order.
    RandomSource first(42), second(42);
    for (int i = 0; i < 5; ++i) {
        const auto a = resolve_selection(catalogue(), first, Pick::random(), "Any Style (Random)");
        const auto b = resolve_selection(catalogue(), second, Pick::random(), "Any Style (Random)");
        EXPECT_EQ(a.domain_name, b.domain_name);
        EXPECT_EQ(a.selected_style, b.selected_style);
        // "Any Style (Random)" records the drawn text a second time as the random name; plain
        // "any" leaves that field absent.
        EXPECT_EQ(a.random_style_name, a.selected_style);
        // A drawn domain comes from the catalogue's own list, so looking up its context must
        // succeed.
        EXPECT_TRUE(a.domain_context.has_value());
    }
}

TEST(ResolutionDraws, DefaultsAreNoDomainAndAnyStyle) {
    // One index is enough, since only the style is drawn by default. A draw for the domain as well
    // would run past the script and throw.
    ScriptedRandom random({2});
    test::LogCapture log;
    const auto r = resolve_selection(catalogue(), random);
    EXPECT_EQ(log.lines().front(), "PROCESSING - Domain: 'None', Style: 'any'");
    EXPECT_FALSE(r.has_domain);
    EXPECT_EQ(r.selected_style, catalogue().flattened_styles()[2]);
    EXPECT_FALSE(r.random_style_name.has_value());
}

namespace {

// The entry is one logged text with line breaks inside it. The prefix goes in front exactly as
// given, so it needs its own line break if the domain is to start a new line.
struct ParamsLogCase {
    const char* name;
    ResolvedSelection params;
    std::string prefix;
    std::string entry;
};

// A random style is marked as randomly selected only when the domain was named. With no domain or
// a random one, the same record writes the style text plainly. Without a domain the context line
// is left out, while a domain that has no context gets "DOMAIN CONTEXT: None.". A style that is
// present but empty reads as no style specified.
const ParamsLogCase kParamsLogCases[] = {
    {"NoDomainWithoutStyle", record("None", "None", kAbsent, false, kAbsent), "",
     "DOMAIN: None (no domain context).\nSELECTED STYLE: no style specified."},
    {"NoDomainWritesRandomStylePlain", record("None", "None", kAbsent, false, kWatercolour, kWatercolour), "",
     "DOMAIN: None (no domain context).\nSELECTED STYLE: " + kWatercolour + "."},
    {"RandomDomainWritesRandomStylePlain",
     record("Any Domain (Random)", "Sciences - Climate Science", kClimate, true, kWatercolour, kWatercolour), "",
     "DOMAIN: Any Domain (Random) (randomly selected: Sciences - Climate Science).\nDOMAIN CONTEXT: " + kClimate +
         ".\nSELECTED STYLE: " + kWatercolour + "."},
    {"RandomStyleName", record("Climate Science", "Climate Science", kClimate, true, kWatercolour, kWatercolour), "",
     "DOMAIN: Climate Science.\nDOMAIN CONTEXT: " + kClimate +
         ".\nSELECTED STYLE: Any Style (Random) (randomly selected: " + kWatercolour + ")."},
    {"SelectedStyle", record("Climate Science", "Climate Science", kClimate, true, kWatercolour), "",
     "DOMAIN: Climate Science.\nDOMAIN CONTEXT: " + kClimate + ".\nSELECTED STYLE: " + kWatercolour + "."},
    {"NoStyleAndNoContext", record("Sciences - Arts", "Sciences - Arts", kAbsent, true, kAbsent), "",
     "DOMAIN: Sciences - Arts.\nDOMAIN CONTEXT: None.\nSELECTED STYLE: no style specified."},
    {"EmptyStyleCountsAsNone", record("Arts", "Arts", kArtsGuidance, true, std::string(""), std::string("")), "",
     "DOMAIN: Arts.\nDOMAIN CONTEXT: " + kArtsGuidance + ".\nSELECTED STYLE: no style specified."},
    {"PrefixWithLineBreak", record("None", "None", kAbsent, false, kAbsent), "ENHANCING PROMPT: a cat on a mat...\n",
     "ENHANCING PROMPT: a cat on a mat...\nDOMAIN: None (no domain context).\nSELECTED STYLE: no style specified."},
    {"PrefixOnTheFirstLine", record("Arts", "Arts", kArtsGuidance, true, kAbsent), ">> ",
     ">> DOMAIN: Arts.\nDOMAIN CONTEXT: " + kArtsGuidance + ".\nSELECTED STYLE: no style specified."},
};

class ParamsLog : public ::testing::TestWithParam<ParamsLogCase> {};

}  // namespace

TEST_P(ParamsLog, WritesOneEntry) {
    const auto& c = GetParam();
    test::LogCapture log;
    log_generation_params(c.params, c.prefix);
    // Comparing with a list of one element shows that the text arrives as a single entry, not as
    // one entry per line.
    EXPECT_EQ(log.lines(), std::vector<std::string>{c.entry});
}

INSTANTIATE_TEST_SUITE_P(Cases, ParamsLog, ::testing::ValuesIn(kParamsLogCases),
                         [](const auto& info) { return std::string(info.param.name); });

// "any" and "Any Style (Random)" draw from the same texts; only the second is logged as a random pick.
TEST(ParamsLogAfterResolution, OnlyAnyStyleRandomIsLoggedAsRandomPick) {
    test::LogCapture log;
    // Both sources hand out index 5, so the two selections have the same style and differ only in
    // how it was asked for.
    ScriptedRandom plain({5}), named({5});
    const auto any = resolve_selection(catalogue(), plain, Pick::named("Physics & Astronomy"), "any");
    const auto random = resolve_selection(catalogue(), named, Pick::named("Physics & Astronomy"), "Any Style (Random)");
    ASSERT_EQ(any.selected_style, random.selected_style);
    const std::string style = *any.selected_style;

    // Drops the console lines written by the two resolutions, so that just the two parameter
    // entries are counted below.
    log.clear();
    log_generation_params(any);
    log_generation_params(random);
    const auto lines = log.lines();
    // Stops the test if an entry is missing, because the next lines read both by index.
    ASSERT_EQ(lines.size(), 2u);
    // The style must follow the label directly, which cannot match the longer wording expected in
    // the second entry.
    EXPECT_NE(lines[0].find("\nSELECTED STYLE: " + style + "."), std::string::npos);
    EXPECT_NE(lines[1].find("\nSELECTED STYLE: Any Style (Random) (randomly selected: " + style + ")."),
              std::string::npos);
}

// The texts of the picks are what logs, files and the gallery hold; reading them back
// gives the same pick.
TEST(DomainPickText, ReadsBackWhatItWrites) {
    EXPECT_EQ(domain_text(Pick::none()), "None");
    EXPECT_EQ(domain_text(Pick::random()), "Any Domain (Random)");
    EXPECT_EQ(domain_text(Pick::named("Sciences - Climate Science")), "Sciences - Climate Science");
    // Covers the two special picks and an ordinary name. A name equal to a special text, such as
    // "None", could not make this round trip, because it would be read as the special pick.
    for (const Pick& pick : {Pick::none(), Pick::random(), Pick::named("Climate Science")}) {
        EXPECT_EQ(domain_pick(domain_text(pick)), pick);
    }
    // Empty text is accepted as no domain, but writing that pick out again gives "None".
    EXPECT_EQ(domain_pick(""), Pick::none());
}
