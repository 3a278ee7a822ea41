/*
 * Checks which OpenAI image model gets used, first on the choosing function alone and then through
 * a whole startup check against a fake OpenAI service. The first table hands listings straight to
 * the chooser. The second serves a listing from the fake, runs initialize_apis and reads the
 * result from both the returned status and the configuration.
 */
#include "credentials/api_configuration.h"
#include "credentials/openai_image_model.h"

#include "support/core/service_fakes.h"

#include <gtest/gtest.h>

using namespace zorblax;
using test::CannedReply;
using test::FakeOpenAI;
using test::ServiceFakes;

namespace {

struct ChoiceCase {
    const char* name;
    std::vector<OpenAIModelEntry> listing;
    std::optional<std::string> expected;
};

// dall-e-3 wins even over a newer gpt-image model. Without it the highest time among the gpt-image
// names decides: 1765000000 beats 1745517030, while gpt-4o with 1800000000 is passed over.
// dall-e-2 is no substitute, so a listing with only that gives no model.
const ChoiceCase kChoices[] = {
    {"DalleWhenListed", {{"gpt-image-1", 1745517030}, {"dall-e-3", 1698785189}}, "dall-e-3"},
    {"NewestGptImage", {{"gpt-image-1", 1745517030}, {"gpt-image-1.5", 1765000000}, {"gpt-4o", 1800000000}},
     "gpt-image-1.5"},
    {"SameTimeTakesLaterName", {{"gpt-image-1", 5}, {"gpt-image-1-mini", 5}}, "gpt-image-1-mini"},
    {"NoImageModel", {{"gpt-4o", 1}, {"dall-e-2", 2}, {"whisper-1", 3}}, std::nullopt},
    {"EmptyListing", {}, std::nullopt},
};

class OpenAIImageModelChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(OpenAIImageModelChoice, PicksFromListing) {
    EXPECT_EQ(choose_openai_image_model(GetParam().listing), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenAIImageModelChoice, ::testing::ValuesIn(kChoices),
                         [](const auto& info) { return std::string(info.param.name); });

struct ValidationCase {
    const char* name;
    std::vector<std::pair<std::string, long long>> listing;
    std::string configured;  ///< OPENAI_IMAGE_MODEL
    bool available;
    std::string model;
};

const ValidationCase kValidations[] = {
    {"ListedDalle", {{"dall-e-3", 1}, {"gpt-image-1", 2}}, "", true, "dall-e-3"},
    {"GptImageWithoutDalle", {{"gpt-image-1", 1745517030}, {"gpt-4o", 1}}, "", true, "gpt-image-1"},
    {"SettingWins", {{"dall-e-3", 1}}, "gpt-image-1", true, "gpt-image-1"},
    {"SettingWinsEvenWithoutImageModels", {{"gpt-4o", 1}}, "my-image-model", true, "my-image-model"},
    {"NoImageModelListed", {{"gpt-4o", 1}}, "", false, ""},
};

class OpenAIImageModelValidation : public ::testing::TestWithParam<ValidationCase> {};

TEST_P(OpenAIImageModelValidation, ChoosesModelOrSaysNoneIsListed) {
    const auto& c = GetParam();
    ServiceFakes fakes;
    test::ScopedEnv env;
    ServiceFakes::set_valid_keys(env);
    // Must be in place before initialize_apis, whose verdict depends on this reply.
    fakes.openai.set_models_reply(CannedReply(200, FakeOpenAI::models_body(c.listing)));
    ServiceSettings settings = fakes.settings();
    settings.set("OPENAI_IMAGE_MODEL", c.configured);
    APIConfiguration config(settings);
    const ServiceStatus status = config.initialize_apis().at(KeyedService::OpenAI);
    EXPECT_EQ(status.available, c.available);
    if (c.available) {
        EXPECT_EQ(status.model, c.model);
        // The model is reported in two places, and both must agree.
        EXPECT_EQ(config.openai_image_model(), c.model);
        EXPECT_EQ(status.error, "");
    } else {
        EXPECT_EQ(status.error, no_openai_image_model_error());
        // The message has to name the setting, since setting it is enough even when no image model
        // is listed, as SettingWinsEvenWithoutImageModels shows.
        EXPECT_NE(status.error.find("OPENAI_IMAGE_MODEL"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenAIImageModelValidation, ::testing::ValuesIn(kValidations),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
