#include "services/dalle_source.h"
#include "services/option_rules.h"
#include "services/pollinations_source.h"
#include "services/stable_diffusion_source.h"

#include <gtest/gtest.h>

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
    for (const char* bad : {"", "-1", "4294967296", "1e3", " 7", "7 ", "+7", "99999999999"}) {
        EXPECT_EQ(parse_seed(bad), std::nullopt) << bad;
    }
}
