/*
 * Checks how a list of prompts, as text or CSV, becomes queue jobs, and how a size written as text
 * becomes image options. Tables of cases feed parse_prompts and parse_image_size directly, while
 * the last tests write files to a temporary folder and go through import_prompts. Jobs start from
 * the template that defaults() returns, so a test can tell a value taken from a cell from one
 * carried over. Expected line numbers count from 1 and include the CSV header.
 */
#include "jobs/prompt_import.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

using namespace zorblax;

namespace {

// Each field set here gives a test something to lose: a row that leaves its cells empty must come
// back with count 2, "blurry" and "Biology", so a parser that started from a blank Job would fail.
Job defaults() {
    Job job;
    job.options.count = 2;
    job.options.negative_prompt = "blurry";
    job.domain = "Biology";
    return job;
}

std::vector<std::string> prompts(const PromptImport& result) {
    std::vector<std::string> out;
    for (const Job& job : result.jobs) out.push_back(job.prompt);
    return out;
}

struct ImportCase {
    const char* name;
    PromptFileKind kind;
    // A std::string and not a C string, because two cases hold NUL bytes and give their length by
    // hand: the text of NulByte is 13 bytes long and would otherwise end after "a d".
    std::string text;
    std::vector<std::string> prompts;
    std::vector<int> skipped_lines;
    std::string error_start;  ///< the error begins so; empty when the file is read
};

const ImportCase kImportCases[] = {
    {"TextLinesAndComments", PromptFileKind::Text, "a cat\n# a comment\n\n  a dog  \n   # indented comment\n",
     {"a cat", "a dog"}, {}, ""},
    {"TextCrlfEnds", PromptFileKind::Text, "a cat\r\na dog\r\n", {"a cat", "a dog"}, {}, ""},
    {"TextWithoutFinalLineEnd", PromptFileKind::Text, "a cat\na dog", {"a cat", "a dog"}, {}, ""},
    {"TextHashInsideAPromptIsKept", PromptFileKind::Text, "figure #3 of a cell\n", {"figure #3 of a cell"}, {}, ""},
    {"ByteOrderMarkIsDropped", PromptFileKind::Text, "\xEF\xBB\xBF" "a cat\n", {"a cat"}, {}, ""},
    {"TextCommasAreText", PromptFileKind::Text, "a cat, sitting\n", {"a cat, sitting"}, {}, ""},
    {"EmptyFile", PromptFileKind::Text, "", {}, {}, "The file holds no prompts."},
    {"OnlyComments", PromptFileKind::Text, "# one\n\n# two\n", {}, {}, "The file holds no prompts."},
    {"EmptyCsv", PromptFileKind::Csv, "", {}, {}, "The file holds no prompts."},
    {"CsvHeaderOnly", PromptFileKind::Csv, "prompt\n", {}, {}, "The file holds no prompts."},
    {"NotUtf8", PromptFileKind::Text, "a cat\ncaf\xE9 au lait\n", {}, {}, "The file is not UTF-8 text (line 2)"},
    {"Utf16IsNotUtf8", PromptFileKind::Text, std::string("\xFF\xFE" "a\0", 4), {}, {}, "The file is not UTF-8 text (line 1)"},
    {"Utf8Kept", PromptFileKind::Text, "caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x90\x88\n", {"caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x90\x88"}, {}, ""},
    {"SurrogateIsNotUtf8", PromptFileKind::Text, "a\xED\xA0\x80\n", {}, {}, "The file is not UTF-8 text"},
    {"MissingPromptColumn", PromptFileKind::Csv, "text,size\na cat,1:1\n", {}, {}, "The CSV file has no \"prompt\" column."},
    {"CsvQuotedCommasAndQuotes", PromptFileKind::Csv, "prompt,seed\n\"a cat, \"\"Tom\"\", asleep\",7\n",
     {"a cat, \"Tom\", asleep"}, {}, ""},
    {"CsvQuotedLineBreakKeepsLineNumbers", PromptFileKind::Csv, "prompt,seed\r\n\"two\r\nlines\",1\r\n,\r\nthird,x\r\n",
     {"two\nlines"}, {5}, ""},
    {"CsvCrlfEnds", PromptFileKind::Csv, "prompt,size\r\na cat,16:9\r\na dog,512x256\r\n", {"a cat", "a dog"}, {}, ""},
    {"CsvHeaderAnyCaseAndSpaces", PromptFileKind::Csv, " Prompt , SEED\na cat,5\n", {"a cat"}, {}, ""},
    {"CsvBadRowsSkippedOthersKept", PromptFileKind::Csv,
     "prompt,size,seed,count,service,format\n"
     "good,1:1,1,1,pollinations,png\n"
     "bad size,huge,,,,\n"
     "bad seed,,-1,,,\n"
     "big seed,,4294967296,,,\n"
     "bad count,,,9,,\n"
     "bad service,,,,midjourney,\n"
     "bad format,,,,,gif\n"
     "zero size,0x512,,,,\n"
     "also good,,,,,jpeg\n",
     {"good", "also good"}, {3, 4, 5, 6, 7, 8, 9}, ""},
    {"CsvTooManyFields", PromptFileKind::Csv, "prompt\na cat, sitting\nfine\n", {"fine"}, {2}, ""},
    {"CsvRowWithoutPrompt", PromptFileKind::Csv, "prompt,seed\n,5\nfine,\n", {"fine"}, {2}, ""},
    {"CsvUnknownColumnNoted", PromptFileKind::Csv, "prompt,mood\na cat,happy\n", {"a cat"}, {1}, ""},
    {"CsvUnclosedQuote", PromptFileKind::Csv, "prompt\nfirst\n\"never closed\nsecond\n", {"first"}, {3}, ""},
    {"CsvBlankLinesIgnored", PromptFileKind::Csv, "\nprompt\n\na cat\n\n", {"a cat"}, {}, ""},
    // Nothing passes silently: lines ended by CR alone are lines, a NUL byte is no text,
    // a # row of a CSV is a comment that is said, and a column named twice is refused.
    {"TextCrOnlyEnds", PromptFileKind::Text, "a cat\ra dog\r", {"a cat", "a dog"}, {}, ""},
    {"CsvCrOnlyEnds", PromptFileKind::Csv, "prompt,seed\ra cat,1\ra dog,2\r", {"a cat", "a dog"}, {}, ""},
    {"NulByte", PromptFileKind::Text, std::string("a cat\na d\0og\n", 13), {}, {}, "The file holds a NUL byte (line 2)"},
    {"CsvHashRowIsASaidComment", PromptFileKind::Csv, "prompt,seed\n# not yet,1\na cat,2\n", {"a cat"}, {2}, ""},
    {"CsvSecondPromptColumn", PromptFileKind::Csv, "prompt,seed,Prompt\na,1,b\n", {}, {},
     "The CSV file names the column \"prompt\" twice."},
};

class PromptImportCases : public ::testing::TestWithParam<ImportCase> {};

// Each file gives its prompts in order, the lines it could not use, or one clear error.
TEST_P(PromptImportCases, GivesPromptsSkipsOrRefuses) {
    const ImportCase& c = GetParam();
    const PromptImport result = parse_prompts(c.text, c.kind, defaults());
    if (!c.error_start.empty()) {
        EXPECT_TRUE(result.error.starts_with(c.error_start)) << result.error;
        EXPECT_TRUE(result.jobs.empty());
        EXPECT_EQ(result.report(), result.error);
        return;
    }
    EXPECT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(prompts(result), c.prompts);
    std::vector<int> lines;
    for (const ImportNote& note : result.skipped) {
        lines.push_back(note.line);
        EXPECT_FALSE(note.text.empty());
    }
    EXPECT_EQ(lines, c.skipped_lines) << result.report();
}

INSTANTIATE_TEST_SUITE_P(Files, PromptImportCases, ::testing::ValuesIn(kImportCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A CSV row's cells replace the window's choices; empty cells keep them.
TEST(PromptImport, CsvCellsReplaceTheDefaults) {
    const PromptImport result = parse_prompts(
        "prompt,negative_prompt,service,size,seed,count,domain,style,format\n"
        "a cell,text,DALLE,16:9,42,3,Physics,Watercolor,JPG\n"
        "a leaf,,,,,,,,\n",
        PromptFileKind::Csv, defaults());
    ASSERT_EQ(result.jobs.size(), 2u) << result.report();
    const Job& full = result.jobs[0];
    EXPECT_EQ(full.service.key(), "dalle");
    EXPECT_EQ(full.options.negative_prompt, "text");
    EXPECT_EQ(full.options.shape, ImageShape::Landscape16x9);
    EXPECT_EQ(full.options.seed, 42u);
    EXPECT_EQ(full.options.count, 3);
    EXPECT_EQ(full.domain, "Physics");
    EXPECT_EQ(full.style, "Watercolor");
    EXPECT_EQ(full.format, "jpg");
    EXPECT_EQ(full.state, JobState::Waiting);

    // Comparing the whole Job, not single fields, also catches an empty cell that cleared the
    // negative prompt or the domain or reset the count.
    Job expected = defaults();
    expected.prompt = "a leaf";
    EXPECT_EQ(result.jobs[1], expected);
}

// A text file's prompts all take the window's choices.
TEST(PromptImport, TextLinesTakeTheDefaults) {
    const PromptImport result = parse_prompts("a leaf\n", PromptFileKind::Text, defaults());
    Job expected = defaults();
    expected.prompt = "a leaf";
    ASSERT_EQ(result.jobs.size(), 1u);
    EXPECT_EQ(result.jobs[0], expected);
}

struct SizeCase {
    const char* text;
    bool ok;
    ImageShape shape;
    int width, height;
};

class ImageSizeText : public ::testing::TestWithParam<SizeCase> {};

// A size is a custom WIDTHxHEIGHT or one of the Size list's ratios.
TEST_P(ImageSizeText, ParsesOrLeavesTheOptions) {
    const SizeCase& c = GetParam();
    ImageOptions options;
    EXPECT_EQ(parse_image_size(c.text, options), c.ok) << c.text;
    // A refused text must leave the options as they were. "100x" has a usable width, and a parser
    // that stored it before finding the height missing would fail here.
    if (!c.ok) {
        EXPECT_EQ(options, ImageOptions{});
        return;
    }
    EXPECT_EQ(options.shape, c.shape);
    if (c.shape == ImageShape::Custom) {
        EXPECT_EQ(options.custom_width, c.width);
        EXPECT_EQ(options.custom_height, c.height);
    }
}

// The sides go from 1 to 8192: 8192x1 is taken, 8193x100 and 0x100 are refused. 5:7 has the form
// of a ratio but is not on the list, 1e3 is not read as 1000, and 99999999999 does not fit a
// 32-bit integer, so it has to be refused and not wrapped to a smaller number.
const SizeCase kSizes[] = {
    {"1024x768", true, ImageShape::Custom, 1024, 768},  {"640 X 480", true, ImageShape::Custom, 640, 480},
    {"8192x1", true, ImageShape::Custom, 8192, 1},      {"16:9", true, ImageShape::Landscape16x9, 0, 0},
    {"9:16", true, ImageShape::Portrait9x16, 0, 0},     {"1:1", true, ImageShape::Square, 0, 0},
    {"2:3", true, ImageShape::Portrait2x3, 0, 0},       {"8193x100", false, ImageShape::Square, 0, 0},
    {"0x100", false, ImageShape::Square, 0, 0},         {"-5x100", false, ImageShape::Square, 0, 0},
    {"100x", false, ImageShape::Square, 0, 0},          {"5:7", false, ImageShape::Square, 0, 0},
    {"big", false, ImageShape::Square, 0, 0},           {"1e3x100", false, ImageShape::Square, 0, 0},
    {"99999999999x1", false, ImageShape::Square, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Sizes, ImageSizeText, ::testing::ValuesIn(kSizes));

// A hundred thousand rows are all taken; a row beyond that is reported, not imported.
TEST(PromptImport, AHundredThousandRowsAndNoMore) {
    std::string text = "prompt,seed\n";
    // Prompt and seed both carry the row's index, so the seed of the last job, together with the
    // number of jobs, shows that no row was lost or doubled on the way.
    for (std::size_t i = 0; i < kMaxImportedPrompts; ++i) text += "prompt " + std::to_string(i) + "," + std::to_string(i) + "\n";
    PromptImport result = parse_prompts(text, PromptFileKind::Csv, defaults());
    ASSERT_EQ(result.jobs.size(), kMaxImportedPrompts);
    EXPECT_TRUE(result.skipped.empty());
    EXPECT_EQ(result.jobs.back().options.seed, kMaxImportedPrompts - 1);

    text += "one too many,1\n";
    result = parse_prompts(text, PromptFileKind::Csv, defaults());
    EXPECT_EQ(result.jobs.size(), kMaxImportedPrompts);
    ASSERT_EQ(result.skipped.size(), 1u);
    EXPECT_EQ(result.skipped[0].line, static_cast<int>(kMaxImportedPrompts) + 2);
}

// The report names how many prompts came and each skipped line.
TEST(PromptImport, ReportListsSkippedLines) {
    const PromptImport result = parse_prompts("prompt,seed\na cat,x\na dog,1\n", PromptFileKind::Csv, defaults());
    EXPECT_EQ(result.report(),
              "Imported 1 prompt.\nLine 2: the seed \"x\" is not a whole number from 0 to 4294967295");
}

class PromptFileTest : public ::testing::Test {
protected:
    std::filesystem::path write(const std::string& name, const std::string& text) {
        const std::filesystem::path file = std::filesystem::path(dir.path().toStdString()) / name;
        // Binary mode keeps the line ends as the test wrote them. The stream is a temporary that
        // closes at the end of this statement, so the file is complete before its path is
        // returned.
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }
    QTemporaryDir dir;
};

// A .csv file (any case) is read as CSV, anything else as one prompt a line.
TEST_F(PromptFileTest, ReadsByTheFileName) {
    // The same bytes under two names: as CSV the first line is the header and the 5 a seed, giving
    // one prompt; as text both lines are prompts, commas included.
    const std::string text = "prompt,seed\na cat,5\n";
    EXPECT_EQ(prompts(import_prompts(write("list.CSV", text), defaults())), std::vector<std::string>{"a cat"});
    EXPECT_EQ(prompts(import_prompts(write("list.txt", text), defaults())),
              (std::vector<std::string>{"prompt,seed", "a cat,5"}));
}

// A folder, a missing file or a device is refused before anything is read.
TEST_F(PromptFileTest, RefusesWhatIsNotARegularFile) {
    // /dev/zero exists and can be opened but has no end, so an import that read first and checked
    // afterwards would not return.
    for (const std::filesystem::path& path :
         {std::filesystem::path(dir.path().toStdString()), std::filesystem::path(dir.path().toStdString()) / "missing.txt",
          std::filesystem::path("/dev/zero")}) {
        const PromptImport result = import_prompts(path, defaults());
        EXPECT_FALSE(result.ok()) << path;
        EXPECT_TRUE(result.jobs.empty());
    }
}

}  // namespace
