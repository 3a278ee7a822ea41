/*
 * Checks how image options become what a service is asked for, and how they survive being kept as
 * text. For sizes, option_rules gives the rules for a service and model, and requested_size
 * applies them to the options, adding a note when the shape had to be replaced. The same rules
 * feed options_problem, which returns an empty string when the options are acceptable. For
 * storage, options_to_text and options_from_text must be inverses on good input, while bad fields
 * fall back to their defaults one at a time.
 */
#include "services/dalle_source.h"
#include "services/option_rules.h"
#include "services/pollinations_source.h"
#include "services/stable_diffusion_source.h"

#include <gtest/gtest.h>

#include <functional>

using namespace zorblax;

namespace {

struct SizeCase {
    const char* name;
    ServiceId service;
    const char* model;
    ImageShape shape;
    const char* size;  ///< what the request carries
    bool noted;        ///< the service has no such shape and says which it uses
};

// A note depends on whether the service offers the shape, not on an exact ratio. Pollinations
// answers 9:16 with 768x1344, about 0.571 instead of 0.5625, without a note; dall-e-3 has the same
// ratio in 1024x1792 but does add one.
const SizeCase kSizes[] = {
    {"PollinationsSquare", PollinationsSource::kId, "flux", ImageShape::Square, "1024x1024", false},
    {"PollinationsPortrait", PollinationsSource::kId, "flux", ImageShape::Portrait9x16, "768x1344", false},
    {"StableDiffusion3x2", StableDiffusionSource::kId, "", ImageShape::Landscape3x2, "1216x832", false},
    {"DallE3Portrait", DalleSource::kId, "dall-e-3", ImageShape::Portrait9x16, "1024x1792", true},
    {"DallE3Square", DalleSource::kId, "dall-e-3", ImageShape::Square, "1024x1024", false},
    {"GptImage3x2", DalleSource::kId, "gpt-image-1", ImageShape::Landscape3x2, "1536x1024", false},
    {"GptImage3x4", DalleSource::kId, "gpt-image-1", ImageShape::Portrait3x4, "1024x1536", true},
};

class RequestedSizes : public ::testing::TestWithParam<SizeCase> {};

}  // namespace

// Each service asks for its own size for a shape; where it has no such shape the
// nearest is used, and the note says so.
TEST_P(RequestedSizes, ShapeBecomesTheServicesSize) {
    const SizeCase& c = GetParam();
    ImageOptions options;
    options.shape = c.shape;
    const RequestedSize size = requested_size(option_rules(c.service, c.model), options);
    EXPECT_EQ(size.text(), c.size);
    EXPECT_EQ(!size.note.empty(), c.noted) << size.note;
}

INSTANTIATE_TEST_SUITE_P(Cases, RequestedSizes, ::testing::ValuesIn(kSizes),
                         [](const auto& info) { return std::string(info.param.name); });

// A custom size is asked for as typed where the service takes any size, and the
// nearest offered size elsewhere; the quality must be one the model offers.
TEST(OptionRules, CustomSizesAndQualities) {
    ImageOptions custom;
    custom.shape = ImageShape::Custom;
    custom.custom_width = 640;
    custom.custom_height = 480;
    EXPECT_EQ(requested_size(option_rules(PollinationsSource::kId, "flux"), custom).text(), "640x480");
    EXPECT_EQ(options_problem(option_rules(PollinationsSource::kId, "flux"), custom), "");
    // Nearest here agrees with comparing ratios by division, not by subtraction. 640x480 is 1.333;
    // 1792x1024 is 1.75, a factor of 1.31 away, while the square is a factor of 1.33 away. By
    // plain difference the square would win, 0.33 against 0.42.
    EXPECT_EQ(requested_size(option_rules(DalleSource::kId, "dall-e-3"), custom).text(), "1792x1024");

    ImageOptions hd;
    hd.quality = "hd";
    EXPECT_EQ(options_problem(option_rules(DalleSource::kId, "dall-e-3"), hd), "");
    EXPECT_EQ(options_problem(option_rules(DalleSource::kId, "gpt-image-1"), hd),
              "The quality \"hd\" is not offered by this model.");
    EXPECT_FALSE(option_rules(DalleSource::kId, "gpt-image-1").seed);
    EXPECT_TRUE(option_rules(DalleSource::kId, "gpt-image-1").transparent);
    EXPECT_FALSE(option_rules(DalleSource::kId, "dall-e-3").transparent);
}

TEST(OptionRules, SeedsAreWholeNumbersThatFitThirtyTwoBits) {
    EXPECT_EQ(parse_seed("0"), 0u);
    EXPECT_EQ(parse_seed("4294967295"), 4294967295u);
    // Stricter than the C library's number parsing, which would skip the leading space, take the
    // plus sign and stop quietly at the "e". 4294967296 is one past the largest 32-bit value and
    // must be refused, not wrapped to 0.
    for (const char* bad : {"", "-1", "4294967296", "1e3", " 7", "7 ", "+7", "99999999999"}) {
        EXPECT_EQ(parse_seed(bad), std::nullopt) << bad;
    }
}

namespace {

// Gives the fields values that are hard to store: the largest seed, and a prompt with both kinds
// of quote, a line break and a non-ASCII letter. A new option needs a non-default value here, or
// losing it in storage would go unnoticed.
ImageOptions every_choice_set() {
    ImageOptions options;
    options.shape = ImageShape::Custom;
    options.custom_width = 1000;
    options.custom_height = 640;
    options.count = 3;
    options.seed = 4294967295u;
    options.negative_prompt = "it's \"blurry\"\nand dark, caf\u00e9";
    options.quality = "hd";
    options.transparent = true;
    return options;
}

struct KeptCase {
    const char* name;
    std::string text;
    ImageOptions expected;
};

// Starts from default options and applies one change, so a table row states just the fields that
// should differ from the defaults.
ImageOptions with(const std::function<void(ImageOptions&)>& change) {
    ImageOptions options;
    change(options);
    return options;
}

// One bad field must not discard its neighbours: the unknown shape "5:4" is dropped while count 2
// is kept, and 9:16 survives beside five unusable values. Text that is not a JSON object gives
// plain defaults. Seed 0 is a real value and must not be taken for a missing one.
const KeptCase kKept[] = {
    {"Empty", "", {}},
    {"NotJson", "size=16:9", {}},
    {"NotAnObject", "[1,2]", {}},
    {"UnknownShape", R"({"size":"5:4","count":2})", with([](ImageOptions& o) { o.count = 2; })},
    {"OutOfRangeFieldsKeepTheirDefaults",
     R"({"size":"9:16","width":0,"height":5000,"count":9,"seed":4294967296,"transparent":"yes"})",
     with([](ImageOptions& o) { o.shape = ImageShape::Portrait9x16; })},
    {"WrongTypes", R"({"size":16,"count":"2","seed":-1,"negative_prompt":7,"quality":null})", {}},
    {"SeedZero", R"({"seed":0})", with([](ImageOptions& o) { o.seed = 0u; })},
};

class KeptOptions : public ::testing::TestWithParam<KeptCase> {};

}  // namespace

// Kept options come back whole; the text holds nothing a settings line cannot carry.
TEST(KeptOptionsText, EveryChoiceComesBackWhole) {
    for (const ImageOptions& options : {ImageOptions{}, every_choice_set()}) {
        const std::string text = options_to_text(options);
        // JSON escaping takes care of the line break but leaves an apostrophe as it is, so
        // options_to_text has to encode that character itself.
        EXPECT_EQ(text.find('\''), std::string::npos) << text;
        EXPECT_EQ(text.find('\n'), std::string::npos) << text;
        EXPECT_EQ(options_from_text(text), options) << text;
    }
    // Goes through the offered shapes so that one added to image_shapes() without a matching text
    // form is caught here.
    for (const ShapeChoice& shape : image_shapes()) {
        ImageOptions options;
        options.shape = shape.shape;
        EXPECT_EQ(options_from_text(options_to_text(options)).shape, shape.shape) << shape.label;
    }
}

// Damaged or foreign text gives the defaults, field by field.
TEST_P(KeptOptions, DamagedFieldsKeepTheirDefaults) {
    EXPECT_EQ(options_from_text(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, KeptOptions, ::testing::ValuesIn(kKept),
                         [](const auto& info) { return std::string(info.param.name); });
