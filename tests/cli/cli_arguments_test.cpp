/*
 * Checks how parse_command turns a command line into one of several results held in a variant: a
 * usage error, a help request, or the arguments of generate or batch. The tests build a line with
 * command(), parse it and ask for the alternative they expect before reading its fields. A table
 * covers the refused lines and the words each error must contain; the later tests cover accepted
 * lines, defaults, sizes and help. Nothing is generated and no file is opened by the tests
 * themselves.
 */
#include "cli/cli_arguments.h"

#include <gtest/gtest.h>

using namespace zorblax;
using namespace zorblax::cli;

namespace {

// Puts the program's name first, as in argv, so the cases list just what a user types after it.
std::vector<std::string> command(std::initializer_list<std::string> rest) {
    std::vector<std::string> arguments{"zorblax"};
    arguments.insert(arguments.end(), rest);
    return arguments;
}

struct UsageCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* message;  ///< a part of the usage error
};

// The numeric rows sit on the edges of the ranges: 0 and 5 lie just outside 1 to 4, and 4294967296
// is one more than 32 unsigned bits hold. "--count --json" counts as a missing value because an
// option follows, whereas the "-1" after --seed is taken as a value and refused for its range.
const UsageCase kUsageCases[] = {
    {"NoPrompt", command({"generate"}), "needs a prompt"},
    {"BlankPrompt", command({"generate", "  "}), "needs a prompt"},
    {"TwoPrompts", command({"generate", "a", "b"}), "one prompt"},
    {"UnknownOption", command({"generate", "a", "--colour", "red"}), "unknown option --colour"},
    {"MissingValue", command({"generate", "a", "--seed"}), "--seed needs a value"},
    {"ValueIsAnOption", command({"generate", "a", "--count", "--json"}), "--count needs a value"},
    {"UnknownService", command({"generate", "a", "--service", "midjourney"}), "pollinations, dalle, huggingface"},
    {"CountZero", command({"generate", "a", "--count", "0"}), "from 1 to 4"},
    {"CountFive", command({"generate", "a", "--count=5"}), "from 1 to 4"},
    {"CountNotANumber", command({"generate", "a", "--count", "2x"}), "from 1 to 4"},
    {"NegativeSeed", command({"generate", "a", "--seed", "-1"}), "0 to 4294967295"},
    {"SeedTooLarge", command({"generate", "a", "--seed", "4294967296"}), "0 to 4294967295"},
    {"SizeWord", command({"generate", "a", "--size", "large"}), "WIDTHxHEIGHT"},
    {"SizeZero", command({"generate", "a", "--size", "0x512"}), "WIDTHxHEIGHT (each side 1 to 8192"},
    {"SizeTooLarge", command({"generate", "a", "--size", "99999x512"}), "each side 1 to 8192"},
    {"ShapeNotOffered", command({"generate", "a", "--size", "5:4"}), "16:9"},
    {"Format", command({"generate", "a", "--format", "gif"}), "png or jpg"},
    {"EmptyOut", command({"generate", "a", "--out="}), "--out needs a folder"},
    {"BatchWithoutFile", command({"batch"}), "needs a file"},
    {"BatchTwoFiles", command({"batch", "a.csv", "b.csv"}), "one file"},
    {"BatchTakesNoSeed", command({"batch", "a.csv", "--seed", "3"}), "unknown option --seed"},
    // An option that takes no value refuses one, rather than reading it as the prompt.
    {"JsonWithAValue", command({"generate", "--json=1"}), "--json takes no value"},
    {"VerboseWithAValue", command({"generate", "--verbose=false"}), "--verbose takes no value"},
    {"HelpWithAValue", command({"generate", "--help=yes"}), "--help takes no value"},
    {"ResumeWithAValue", command({"batch", "a.csv", "--resume=no"}), "--resume takes no value"},
    {"BatchJsonWithAValue", command({"batch", "a.csv", "--json=0"}), "--json takes no value"},
};

class CommandUsage : public ::testing::TestWithParam<UsageCase> {};

// Looks for a part of the message, so the wording around it may change without breaking a case.
// The null check has to be fatal, since the next line dereferences the pointer.
TEST_P(CommandUsage, IsAUsageErrorThatSaysWhy) {
    const ParsedCommand parsed = parse_command(GetParam().arguments);
    const auto* error = std::get_if<UsageError>(&parsed);
    ASSERT_NE(error, nullptr);
    EXPECT_NE(error->message.find(GetParam().message), std::string::npos) << error->message;
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandUsage, ::testing::ValuesIn(kUsageCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// Mixes "--name=value" with "--name value" and puts options on both sides of the prompt, so
// neither the spelling nor the position may matter.
TEST(CommandArguments, GenerateTakesEveryOptionInEitherSpelling) {
    const ParsedCommand parsed =
        parse_command(command({"generate", "--service=DALLE", "a red fox", "--size", "16:9", "--count", "3",
                               "--seed=42", "--negative", "blur", "--format", "JPEG", "--out", "pictures", "--json"}));
    const auto* generate = std::get_if<GenerateArguments>(&parsed);
    ASSERT_NE(generate, nullptr);
    EXPECT_EQ(generate->prompt, "a red fox");
    // The line says "DALLE" and the key is "dalle": the service is matched without regard to case.
    EXPECT_EQ(generate->service, service_from_key("dalle"));
    EXPECT_EQ(generate->options.shape, ImageShape::Landscape16x9);
    EXPECT_EQ(generate->options.count, 3);
    EXPECT_EQ(generate->options.seed, 42u);
    EXPECT_EQ(generate->options.negative_prompt, "blur");
    // "JPEG" is reduced to "jpg", so later code has one spelling to deal with.
    EXPECT_EQ(generate->format, "jpg");
    EXPECT_EQ(generate->output.out, std::filesystem::path("pictures"));
    EXPECT_TRUE(generate->output.json);
}

// Compares with default_service() and a default-constructed ImageOptions rather than with literal
// values, so a changed default there needs no change here. The png format is the exception and is
// spelled out.
TEST(CommandArguments, DefaultsMakeWhatAClickMakes) {
    const ParsedCommand parsed = parse_command(command({"generate", "a cat"}));
    const auto* generate = std::get_if<GenerateArguments>(&parsed);
    ASSERT_NE(generate, nullptr);
    EXPECT_EQ(generate->service, default_service());
    EXPECT_EQ(generate->options, ImageOptions{});
    EXPECT_EQ(generate->format, "png");
    // Without --out the folder stays unset instead of being filled with a default path by the
    // parser.
    EXPECT_FALSE(generate->output.out);
}

// A prompt that starts with a dash comes after "--".
TEST(CommandArguments, APromptAfterTheEndOfOptionsMayStartWithADash) {
    const ParsedCommand parsed = parse_command(command({"generate", "--seed", "1", "--", "--no-text please"}));
    const auto* generate = std::get_if<GenerateArguments>(&parsed);
    ASSERT_NE(generate, nullptr);
    // The text is one argument, so its space is kept; its leading dashes must survive as well.
    EXPECT_EQ(generate->prompt, "--no-text please");
}

struct SizeCase {
    const char* size;
    ImageShape shape;
    // Both stay 0 for the listed shapes, where they are not compared.
    int width = 0, height = 0;  ///< a custom size's
};

// 1280x720 has the proportions of 16:9 (1280 / 16 = 720 / 9 = 80) and is still expected as Custom:
// a size in pixels is not turned into a listed shape, which is chosen by its ratio.
const SizeCase kSizes[] = {
    {"1280x720", ImageShape::Custom, 1280, 720},
    {"9:16", ImageShape::Portrait9x16},
    {"1:1", ImageShape::Square},
    {"16:9", ImageShape::Landscape16x9},
};

TEST(CommandArguments, SizesAreCustomSizesOrTheListsShapes) {
    // The sizes share one test, so each check prints the size it was on. A failed ASSERT_NE ends
    // the whole test and leaves the remaining sizes untried.
    for (const SizeCase& c : kSizes) {
        const ParsedCommand parsed = parse_command(command({"generate", "a", "--size", c.size}));
        const auto* generate = std::get_if<GenerateArguments>(&parsed);
        ASSERT_NE(generate, nullptr) << c.size;
        EXPECT_EQ(generate->options.shape, c.shape) << c.size;
        if (c.shape == ImageShape::Custom) {
            EXPECT_EQ(std::pair(generate->options.custom_width, generate->options.custom_height),
                      std::pair(c.width, c.height));
        }
    }
    // These lack a height, lack a width, exceed what a 32-bit int holds (2147483647), or have a
    // side of zero. The third must be refused, not wrapped round to some smaller width.
    for (const char* bad : {"1280x", "x720", "99999999999x2", "0x512"}) {
        const ParsedCommand parsed = parse_command(command({"generate", "a", "--size", bad}));
        EXPECT_TRUE(std::holds_alternative<UsageError>(parsed)) << bad;
    }
}

TEST(CommandArguments, HelpAndBatchOptions) {
    // Help is answered even though no file is given, which for batch alone is a usage error.
    // Finding --resume in the text shows that it covers the options of batch.
    const ParsedCommand help = parse_command(command({"batch", "--help"}));
    ASSERT_TRUE(std::holds_alternative<HelpRequest>(help));
    EXPECT_NE(std::get<HelpRequest>(help).text.find("--resume"), std::string::npos);

    const ParsedCommand parsed = parse_command(command({"batch", "prompts.csv", "--resume", "--out=done"}));
    const auto* batch = std::get_if<BatchArguments>(&parsed);
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(batch->file, std::filesystem::path("prompts.csv"));
    EXPECT_TRUE(batch->resume);
    EXPECT_EQ(batch->output.out, std::filesystem::path("done"));
    // The program's name alone, or an option straight after it, does not count as naming a
    // command. These lists are written out in full because command() is not used here.
    EXPECT_FALSE(names_command({"zorblax"}));
    EXPECT_FALSE(names_command({"zorblax", "--images-dir", "x"}));
}
