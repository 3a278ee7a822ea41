// The Gemini image model: the newest the key's listing offers, unless one is set.

#include "credentials/api_configuration.h"
#include "credentials/gemini_model_choice.h"

#include "support/core/service_fakes.h"

#include <gtest/gtest.h>

using namespace zorblax;
using test::ServiceFakes;

namespace {

struct ImageModelCase {
    const char* name;
    std::vector<std::string> listing;  ///< models that can write content, "models/" removed
    // Holds nullopt when the listing has no stable image model to take.
    std::optional<std::string> expected;
};

// Versions compare as numbers, not as text, so 2.10 beats 2.9. A stable nano-banana name beats a
// higher number of the older form: 2.1 is taken although gemini-3-pro-image is listed.
const ImageModelCase kImageModelCases[] = {
    {"TodaysListing",
     {"gemini-3.8-flash", "gemini-3-pro-image", "gemini-nano-banana-2.1", "gemini-3-pro-image-preview",
      "gemini-3.8-flash-preview-tts"},
     "gemini-nano-banana-2.1"},
    {"NewerBananaWins", {"gemini-nano-banana-2.1", "gemini-nano-banana-2.10", "gemini-nano-banana-2.9"},
     "gemini-nano-banana-2.10"},
    {"PlainNameBeforeItsSnapshot", {"gemini-nano-banana-2.1-001", "gemini-nano-banana-2.1"}, "gemini-nano-banana-2.1"},
    {"OlderNamesOnly", {"gemini-3-pro-image", "gemini-3.1-flash-image", "gemini-2.5-flash-image"},
     "gemini-3.1-flash-image"},
    {"PreviewsAndExperimentsOnly", {"gemini-nano-banana-2.2-preview", "gemini-2.0-flash-exp-image"}, std::nullopt},
    {"TextModelsOnly", {"gemini-3.8-flash", "gemini-3.5-flash-lite", "text-embedding-004"}, std::nullopt},
};

class GeminiImageModelChoice : public ::testing::TestWithParam<ImageModelCase> {};

TEST_P(GeminiImageModelChoice, TakesTheNewestStableImageModel) {
    EXPECT_EQ(newest_image_model(GetParam().listing), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Listings, GeminiImageModelChoice, ::testing::ValuesIn(kImageModelCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The line shown for text models leaves out both image forms, so of the three names given here one
// remains.
TEST(GeminiOfferedTextModels, LeaveTheImageModelsOut) {
    EXPECT_EQ(offered_models_line({"gemini-3.8-flash", "gemini-nano-banana-2.1", "gemini-3-pro-image"}),
              "Models this key offers: gemini-3.8-flash");
}

class GeminiImageModelCheck : public ::testing::Test {
protected:
    GeminiImageModelCheck() {
        ServiceFakes::set_valid_keys(env);
        // With no model set, the choice has to come from the listing below.
        env.unset("GEMINI_IMAGE_MODEL");
        // These names carry the "models/" prefix, while the chosen model is expected without it.
        fakes.gemini.set_models({{"models/gemini-2.5-flash"}, {"models/gemini-nano-banana-2.1"}});
    }

    test::ScopedEnv env;
    ServiceFakes fakes;
};

TEST_F(GeminiImageModelCheck, StartUpTakesTheListingsNewestAndASetModelWins) {
    APIConfiguration chosen(fakes.settings());
    ASSERT_TRUE(chosen.validate_service(KeyedService::Gemini).available);
    EXPECT_EQ(chosen.gemini_image_model(), "gemini-nano-banana-2.1");
    EXPECT_NE(chosen.gemini_client(), nullptr);

    // The settings are built again after this change, and the listing still offers
    // gemini-nano-banana-2.1, so the second result shows that a set model beats the newest one.
    env.set("GEMINI_IMAGE_MODEL", "gemini-3-pro-image");
    APIConfiguration set(fakes.settings());
    set.validate_service(KeyedService::Gemini);
    EXPECT_EQ(set.gemini_image_model(), "gemini-3-pro-image");
}

TEST_F(GeminiImageModelCheck, ARefusedKeyLeavesNoClient) {
    // No GEMINI_IMAGE_MODEL is set here, so a refused key leaves the model name empty as well as
    // the client null.
    env.set("GEMINI_API_KEY", "AIzaWrongKey");
    APIConfiguration config(fakes.settings());
    EXPECT_FALSE(config.validate_service(KeyedService::Gemini).available);
    EXPECT_EQ(config.gemini_client(), nullptr);
    EXPECT_EQ(config.gemini_image_model(), "");
}

}  // namespace
