/*
 * Checks the texts built to ask for a new image prompt or to improve a given one, the clean-up of
 * the replies, and a log prefix. The tables pair three flags (positive mood, domain, style) with
 * the full list of expected lines. A parameterised test turns the flags into a selection, builds
 * the request from it and compares the whole text, so a change of one space or line break fails.
 * The expected lists are made from the string constants above them, which are initialised from top
 * to bottom, so a constant has to stay above the tables that use it.
 */
#include "catalogue/prompt_requests.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zorblax;

namespace {

// Puts a line break between parts but none after the last, so a request that ended with a line
// break would not match. An empty part becomes a blank line: {"a", "", "b"} gives "a\n\nb".
std::string lines(const std::vector<std::string>& parts) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) text += (i ? "\n" : "") + parts[i];
    return text;
}

const std::string kClimate = "Sciences - Climate Science";
const std::string kClimateContext = "Represent global climate patterns, change, and environmental impact";
const std::string kStyle = "Impressionist oil painting";

// Fills the record by hand instead of calling resolve_selection, so these tests need no catalogue
// and no random draws. The context argument counts only when domain is true: selection(false,
// true) ignores the climate default.
ResolvedSelection selection(bool domain, bool style, std::optional<std::string> context = kClimateContext) {
    ResolvedSelection s;
    s.original_domain = domain ? Pick::named(kClimate) : Pick::none();
    // Without a domain this is the text "None", not an empty string, so the name alone does not
    // tell a request that the domain is missing; has_domain does.
    s.domain_name = domain_text(s.original_domain);
    s.has_domain = domain;
    if (domain) s.domain_context = std::move(context);
    s.has_style = style;
    if (style) s.selected_style = kStyle;
    return s;
}

// The random request, line by line.
const std::string kStructure =
    " Structure the prompt so it would work well with common AI systems like Stable Diffusion, DALL-E, and "
    "Pollinations.";
// kStructure begins with a space, which is what separates the two sentences here and in kOpenAny.
const std::string kOpenPositive = "Generate ONE image prompt that has a positive impact on people's mood." + kStructure;
const std::string kOpenAny = "Generate ONE creative and interesting image prompt." + kStructure;
// The positive flag changes two things in a random request: the opening sentence and this pair of
// mood lines, which gives way to kMoodAny when the flag is false.
const std::vector<std::string> kMoodPositive = {"- Must evoke wonder and interest for exploration",
                                                "- Avoid any scary, dark, or complex themes"};
const std::vector<std::string> kMoodAny = {"- Can explore any theme, mood, or concept",
                                           "- No restrictions on tone or emotional content"};
// The first line spells the domain out again instead of using kClimate, so a change to that
// constant has to be made here too.
const std::vector<std::string> kDomainLines = {"- Focus specifically on the domain of: Sciences - Climate Science",
                                               "- Domain context: " + kClimateContext};
const std::string kStyleLine = "- Use the artistic style: \"Impressionist oil painting\"";
// This line and kFifty are expected in both kinds of request, so rewording either one affects both
// tables.
const std::string kVary = "- Vary the starting approach (don't always begin with \"a vibrant...\")";
const std::string kFifty = "- Make it approximately 50 words";
// Which closing is used depends on the style alone. A request with only a domain still ends with
// this plain one.
const std::string kReturnPlain = "Return ONLY the complete prompt, no explanations.";
const std::string kReturnStyle = "Return ONLY the complete prompt with the specified style, no explanations.";

// One row of either request table. The expected lines hold no line breaks of their own; lines()
// adds them when the test runs.
struct RandomCase {
    const char* name;
    bool positive, domain, style;
    std::vector<std::string> expected;
};

// Sets the fixed order: opening, mood, domain and style lines, then the general requirements and
// the closing. The separator lines are four spaces, not empty strings, and the comparison is
// exact, so trimming them in the request would fail each row.
std::vector<std::string> random_lines(const std::string& opening, const std::vector<std::string>& mood,
                                      const std::vector<std::string>& middle, const std::string& closing) {
    std::vector<std::string> all = {opening, "    ", "Requirements:"};
    all.insert(all.end(), mood.begin(), mood.end());
    all.insert(all.end(), middle.begin(), middle.end());
    all.insert(all.end(), {kVary, kFifty, "    ", closing});
    return all;
}

// Covers all eight combinations of the three flags. When both a domain and a style are chosen, the
// two domain lines come before the style line.
const RandomCase kRandomCases[] = {
    {"PositiveBare", true, false, false, random_lines(kOpenPositive, kMoodPositive, {}, kReturnPlain)},
    {"PositiveDomain", true, true, false, random_lines(kOpenPositive, kMoodPositive, kDomainLines, kReturnPlain)},
    {"PositiveStyle", true, false, true, random_lines(kOpenPositive, kMoodPositive, {kStyleLine}, kReturnStyle)},
    {"PositiveBoth", true, true, true,
     random_lines(kOpenPositive, kMoodPositive, {kDomainLines[0], kDomainLines[1], kStyleLine}, kReturnStyle)},
    {"AnyBare", false, false, false, random_lines(kOpenAny, kMoodAny, {}, kReturnPlain)},
    {"AnyDomain", false, true, false, random_lines(kOpenAny, kMoodAny, kDomainLines, kReturnPlain)},
    {"AnyStyle", false, false, true, random_lines(kOpenAny, kMoodAny, {kStyleLine}, kReturnStyle)},
    {"AnyBoth", false, true, true,
     random_lines(kOpenAny, kMoodAny, {kDomainLines[0], kDomainLines[1], kStyleLine}, kReturnStyle)},
};

class RandomRequest : public ::testing::TestWithParam<RandomCase> {};

TEST_P(RandomRequest, ReadsLineByLine) {
    const auto& c = GetParam();
    EXPECT_EQ(random_prompt_request(selection(c.domain, c.style), c.positive), lines(c.expected));
}

// The row's name becomes part of the test name, so it must be unique in its table and use only
// letters, digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Cases, RandomRequest, ::testing::ValuesIn(kRandomCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The bare request has 3 opening lines, 2 mood lines and 4 closing lines, which makes 9. A domain
// adds 2 and a style adds 1, which makes 12.
TEST(RandomRequestLength, NineLinesBareTwelveWithEverything) {
    // The last line has no line break after it, so the number of lines is the number of breaks
    // plus one.
    const auto count = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n') + 1; };
    EXPECT_EQ(count(random_prompt_request(selection(false, false), true)), 9);
    EXPECT_EQ(count(random_prompt_request(selection(true, true), true)), 12);
}

TEST(RandomRequestContext, ADomainWithoutContextGetsTheGeneralOne) {
    // An absent context and an empty one must both lead to the general text; a check for presence
    // alone would let the empty string through as a bare "Domain context: ".
    for (const auto& context : {std::optional<std::string>(), std::optional<std::string>("")}) {
        const std::string text = random_prompt_request(selection(true, false, context), true);
        // The line breaks on both sides of the searched text make sure that it fills a line of its
        // own.
        EXPECT_NE(text.find("\n- Domain context: A detailed creative context.\n"), std::string::npos) << text;
    }
}

// The enhancement request, line by line.
const std::string kEnhanceStart =
    "Enhance and improve the following image prompt to make it more detailed, vivid, and effective for AI image "
    "generation. ";
const std::string kBase = "Base prompt: \"a cat on a roof\"";
const std::string kKeepCore = "- Enhance the prompt while keeping the core concept intact";
const std::string kFromDomain = "- Add domain-specific context from: Sciences - Climate Science";
const std::string kMoodLift = "- Keep the enhanced prompt positive and mood-lifting";
const std::string kMoodKeep = "- Preserve the original mood and tone of the prompt";
const std::string kDetailed = "- Make the prompt more detailed and descriptive";
const std::string kWorks = "- Ensure it works well with AI systems like Stable Diffusion, DALL-E, and Pollinations";
const std::string kContextLine = "Domain context: " + kClimateContext;
const std::string kClosingPlain = "Generate ONE enhanced prompt. Return ONLY the complete prompt, no explanations.";
// Used when a domain, a style or both are chosen; the words name what was added. With neither, the
// request ends with kClosingPlain instead.
std::string closing(const std::string& words) {
    return "Generate ONE enhanced prompt that incorporates the " + words +
           " naturally.. Return ONLY the complete prompt, no explanations.";
}

// Separators are empty lines here, unlike the four spaces of the random request. The context block
// brings its own blank line as {kContextLine, ""}, so leaving it out does not leave two blank
// lines in a row. A bare request has 13 lines, one with domain, style and context 17.
std::vector<std::string> enhance_lines(const std::string& opening_tail, const std::vector<std::string>& choice,
                                       const std::string& mood, const std::vector<std::string>& context,
                                       const std::string& last) {
    std::vector<std::string> all = {kEnhanceStart + opening_tail, "", kBase, "", "Requirements:", kKeepCore};
    all.insert(all.end(), choice.begin(), choice.end());
    all.insert(all.end(), {mood, kDetailed, kWorks, kVary, kFifty, ""});
    all.insert(all.end(), context.begin(), context.end());
    all.push_back(last);
    return all;
}

// The end of the first line has four wordings, one for each combination of domain and style. It is
// joined to kEnhanceStart, which ends with a space.
const std::string kAddBoth = "Add domain-specific context and artistic style while making it more engaging:";
const std::string kAddDomain = "Add domain-specific context while making it more engaging:";
const std::string kAddStyle = "Add artistic style while making it more engaging:";
const std::string kEngaging = "Make it more engaging:";

// A domain shows in four places: the opening, a requirement line, the context block and the
// closing. A style shows in three, as it has no block of its own.
const RandomCase kEnhanceCases[] = {
    {"PositiveBare", true, false, false, enhance_lines(kEngaging, {}, kMoodLift, {}, kClosingPlain)},
    {"PositiveDomain", true, true, false,
     enhance_lines(kAddDomain, {kFromDomain}, kMoodLift, {kContextLine, ""}, closing("domain context"))},
    {"PositiveStyle", true, false, true,
     enhance_lines(kAddStyle, {kStyleLine}, kMoodLift, {}, closing("artistic style"))},
    {"PositiveBoth", true, true, true,
     enhance_lines(kAddBoth, {kFromDomain, kStyleLine}, kMoodLift, {kContextLine, ""},
                   closing("domain context and artistic style"))},
    {"AnyBare", false, false, false, enhance_lines(kEngaging, {}, kMoodKeep, {}, kClosingPlain)},
    {"AnyDomain", false, true, false,
     enhance_lines(kAddDomain, {kFromDomain}, kMoodKeep, {kContextLine, ""}, closing("domain context"))},
    {"AnyStyle", false, false, true, enhance_lines(kAddStyle, {kStyleLine}, kMoodKeep, {}, closing("artistic style"))},
    {"AnyBoth", false, true, true,
     enhance_lines(kAddBoth, {kFromDomain, kStyleLine}, kMoodKeep, {kContextLine, ""},
                   closing("domain context and artistic style"))},
};

// Shares the row type with RandomRequest but needs its own class, because GoogleTest ties each
// table to a suite by the class name.
class EnhanceRequest : public ::testing::TestWithParam<RandomCase> {};

TEST_P(EnhanceRequest, ReadsLineByLine) {
    const auto& c = GetParam();
    EXPECT_EQ(enhance_prompt_request("a cat on a roof", selection(c.domain, c.style), c.positive), lines(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, EnhanceRequest, ::testing::ValuesIn(kEnhanceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Here a missing context removes only the context line and its blank line; the domain requirement
// and the closing words stay. The random request puts a general text in its place instead.
TEST(EnhanceRequestContext, ADomainWithoutContextLeavesTheContextBlockOut) {
    const std::string text = enhance_prompt_request("a cat on a roof", selection(true, false, std::nullopt), true);
    EXPECT_EQ(text, lines(enhance_lines(kAddDomain, {kFromDomain}, kMoodLift, {}, closing("domain context"))));
}

TEST(EnhanceRequestBase, TheBasePromptGoesInUnchanged) {
    // The prompt's own line break and quotes are not escaped, so its closing quote stands directly
    // before the one that frames it.
    const std::string text = enhance_prompt_request("two\nlines \"quoted\"", selection(false, false), true);
    EXPECT_NE(text.find("\nBase prompt: \"two\nlines \"quoted\"\"\n"), std::string::npos) << text;
}

// One reply with the result expected from each clean-up function, since the two treat quotes
// differently.
struct CleanCase {
    const char* name;
    std::string reply;
    std::string random;
    std::string enhanced;
};

// Both functions trim outer white space first. The random one then removes every quote at either
// end, the enhanced one at most one pair, and only if both ends have a quote. The reply ""some
// words" thus becomes some words in the first and "some words in the second. White space inside
// the quotes stays, as there is no second trim. A lone quote is both the first and the last
// character, and still has to give an empty text.
const CleanCase kCleanCases[] = {
    {"Plain", "A cat", "A cat", "A cat"},
    {"WhiteSpace", " \n\tA cat \r\n", "A cat", "A cat"},
    {"OnePair", "\"A cat\"", "A cat", "A cat"},
    {"TwoPairs", "\"\"A cat\"\"", "A cat", "\"A cat\""},
    {"UnevenQuotesWithSpaces", "  \"\"some words\"  ", "some words", "\"some words"},
    {"OpeningQuoteOnly", "\"A cat", "A cat", "\"A cat"},
    {"ClosingQuoteOnly", "A cat\"", "A cat", "A cat\""},
    {"InnerQuotesStay", "A \"cat\" sat", "A \"cat\" sat", "A \"cat\" sat"},
    {"SpaceInsideQuotesStays", "\" A cat \"", " A cat ", " A cat "},
    {"OnlyQuotes", "  \"\"\"  ", "", "\""},
    {"SingleQuote", "\"", "", ""},
    {"Empty", "", "", ""},
};

class ReplyCleanUp : public ::testing::TestWithParam<CleanCase> {};

TEST_P(ReplyCleanUp, DiffersBetweenTheTwoRequests) {
    const auto& c = GetParam();
    EXPECT_EQ(clean_random_prompt_reply(c.reply), c.random);
    EXPECT_EQ(clean_enhanced_prompt_reply(c.reply), c.enhanced);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplyCleanUp, ::testing::ValuesIn(kCleanCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EnhancementLogPrefix, ShowsAtMostFiftyCharactersAndAlwaysTheDots) {
    // The dots are added even though these 20 characters fit. The line break at the end puts the
    // entry that follows on a line of its own.
    EXPECT_EQ(enhancement_log_prefix("a short prompt here!"), "ENHANCING PROMPT: a short prompt here!...\n");
    // The change from x to y at character 50 shows a cut that comes too late, and missing x's show
    // one that comes too early.
    const std::string long_prompt = std::string(50, 'x') + std::string(150, 'y');
    EXPECT_EQ(enhancement_log_prefix(long_prompt), "ENHANCING PROMPT: " + std::string(50, 'x') + "...\n");
    // Characters, not bytes: "é" is two bytes and is never cut in half.
    std::string accented;
    // This makes 60 characters in 120 bytes. A cut at 50 bytes would keep only 25 of them and fail
    // the comparison.
    for (int i = 0; i < 60; ++i) accented += "\xC3\xA9";
    std::string fifty;
    for (int i = 0; i < 50; ++i) fifty += "\xC3\xA9";
    EXPECT_EQ(enhancement_log_prefix(accented), "ENHANCING PROMPT: " + fifty + "...\n");
}

}  // namespace
