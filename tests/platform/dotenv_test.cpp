/*
 * Checks how .env text is read, and then how its values combine with the process environment. The
 * first part feeds short texts to parse_dotenv and compares the value found for one name. The
 * second part writes a real file into a temporary folder, loads it through a SettingsStore and
 * asks the store for values. There the order is to set or clear the variables, write the file,
 * call load and only then read.
 */
#include "platform/dotenv.h"
#include "platform/settings_store.h"

#include "support/core/scoped_env.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

using namespace zorblax;

namespace {

struct DotenvCase {
    const char* name;
    std::string text;
    std::string key;
    std::optional<std::string> expected;  ///< nullopt: the name is not set by the text
};

// An empty value counts as set and differs from nullopt. A # starts a comment only after a space
// or at the start of a line, so ab#cd stays whole. A line that is not UTF-8 is dropped alone: the
// same text is tried for A, which is lost, and for B, which loads. The byte order mark is a
// separate literal because the A after it is a hex digit and would be read as part of the last
// escape.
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
    for (const auto& [name, value] : parse_dotenv(c.text)) {
        // Runs on after a match, so the last of several assignments counts, as it does in the
        // store.
        if (name == c.key) found = value;
    }
    EXPECT_EQ(found, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, DotenvParse, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Loading a .env goes through the settings store: the environment wins, the file
// fills the rest, and nothing is written into the environment.
class DotenvLoad : public ::testing::Test {
protected:
    void write(const std::string& text) {
        // Binary mode keeps line ends as given. The temporary stream closes at the end of the
        // statement, so the text is on disk before load reads it, and a second write replaces the
        // first.
        std::ofstream(file(), std::ios::binary) << text;
    }
    std::filesystem::path file() const { return std::filesystem::path(dir.path().toStdString()) / ".env"; }

    // Has to stay above the store, whose initializer calls file() and so needs the folder to
    // exist.
    QTemporaryDir dir;
    test::ScopedEnv env;
    // The second path lies in a folder that is never created here, so no values come from it.
    SettingsStore store{file(), std::filesystem::path(dir.path().toStdString()) / "none" / "settings.env"};
};

TEST_F(DotenvLoad, KeepExistingLeavesSetVariablesAndFillsTheRest) {
    env.set("ZX_DOTENV_A", "from-environment");
    // Cleared first, since a value left in the environment would win over the file.
    env.unset("ZX_DOTENV_B");
    write("ZX_DOTENV_A=from-file\nZX_DOTENV_B=from-file\n");
    store.load();
    EXPECT_EQ(store.value("ZX_DOTENV_A"), "from-environment");
    EXPECT_EQ(store.value("ZX_DOTENV_B"), "from-file");
    EXPECT_EQ(std::getenv("ZX_DOTENV_B"), nullptr) << "the environment is left alone";
}

TEST_F(DotenvLoad, LoadingAgainReadsTheEditedFile) {
    env.unset("ZX_DOTENV_A");
    write("ZX_DOTENV_A=first\n");
    store.load();
    EXPECT_EQ(store.value("ZX_DOTENV_A"), "first");
    write("ZX_DOTENV_A=second\n");
    store.load();
    // A second load must replace what the first one stored, and not treat it as already set.
    EXPECT_EQ(store.value("ZX_DOTENV_A"), "second");
}

TEST_F(DotenvLoad, ANameGivenTwiceTakesItsLastValue) {
    env.unset("ZX_DOTENV_A");
    write("ZX_DOTENV_A=first\nZX_DOTENV_A=second\n");
    store.load();
    EXPECT_EQ(store.value("ZX_DOTENV_A"), "second");
}

// No file is written here, so load finds nothing; it must neither throw nor touch the variable.
TEST_F(DotenvLoad, MissingFileChangesNothing) {
    env.set("ZX_DOTENV_A", "kept");
    store.load();
    EXPECT_EQ(store.value("ZX_DOTENV_A"), "kept");
    EXPECT_STREQ(std::getenv("ZX_DOTENV_A"), "kept");
}

}  // namespace
