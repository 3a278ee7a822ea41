/*
 * Feeds small texts to parse_dotenv, one table row for each rule of the format, such as trimming,
 * quotes, comments, line ends and name syntax. The one test body looks up a single name among the
 * returned pairs, so a row can expect a value or that the name is missing.
 */
#include "config/dotenv.h"

#include <gtest/gtest.h>

using namespace zorblax;

namespace {

struct DotenvCase {
    const char* name;
    std::string text;
    std::string key;
    std::optional<std::string> expected;  ///< nullopt: the name is not set by the text
};

// The ByteOrderMark text is two joined literals because a hex escape takes in every hex digit
// after it, and the A of A=1 is one.
const DotenvCase kCases[] = {
    {"Plain", "A=1\n", "A", "1"},
    {"SpacesAroundNameAndValue", "  A =  sk-123  \n", "A", "sk-123"},
    {"DoubleQuoted", "A=\"x y\"\n", "A", "x y"},
    {"SingleQuoted", "A='x y'\n", "A", "x y"},
    {"SpacesInsideQuotesStay", "A=\" x \"\n", "A", " x "},
    {"QuotedValueThenComment", "A=\"key\" # my key\n", "A", "key"},
    {"UnquotedValueThenComment", "A=key # my key\n", "A", "key"},
    {"HashInsideValueStays", "A=ab#cd\n", "A", "ab#cd"},
    {"UnmatchedQuoteStays", "A=\"abc\n", "A", "\"abc"},
    {"CarriageReturnDropped", "A=hf_abcdefghij\r\nB=2\r\n", "A", "hf_abcdefghij"},
    {"QuotedWithCarriageReturn", "A=\"k\"\r\n", "A", "k"},
    {"CommentLine", "# note\nA=1\n", "A", "1"},
    {"CommentedAssignment", "#A=1\n", "A", std::nullopt},
    {"BlankLines", "\n\n   \nA=1\n\n", "A", "1"},
    {"Export", "export A=1\n", "A", "1"},
    {"ExportWithTab", "export\tA=1\n", "A", "1"},
    {"NoEquals", "A\nB=2\n", "A", std::nullopt},
    {"EmptyValue", "A=\n", "A", ""},
    {"EqualsInValue", "A=b=c\n", "A", "b=c"},
    {"InvalidName", "1A=1\nA-B=2\n", "A-B", std::nullopt},
    {"NotUtf8LineSkipped", "A=caf\xE9\nB=2\n", "A", std::nullopt},
    {"LineAfterNotUtf8Loads", "A=caf\xE9\nB=2\n", "B", "2"},
    {"Utf8Kept", "A=caf\xC3\xA9\n", "A", "caf\xC3\xA9"},
    {"ByteOrderMark", "\xEF\xBB\xBF" "A=1\n", "A", "1"},
    {"NoFinalLineBreak", "A=1", "A", "1"},
};

class DotenvParse : public ::testing::TestWithParam<DotenvCase> {};

TEST_P(DotenvParse, ReadsValue) {
    const auto& c = GetParam();
    std::optional<std::string> found;
    // There is no stop at the first match, so a name returned twice would count with its last
    // value.
    for (const auto& [name, value] : parse_dotenv(c.text)) {
        if (name == c.key) found = value;
    }
    // Comparing optionals keeps a missing name (NoEquals) apart from one set to empty text
    // (EmptyValue).
    EXPECT_EQ(found, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, DotenvParse, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
