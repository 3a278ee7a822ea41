/*
 * Checks the verdict on whether the hf-inference provider serves the image model for
 * text-to-image, with a fake hub answering. Each table row gives the hub a provider mapping, or a
 * whole reply in its place, and expects Served, NotServed or Unknown with a fitting message. The
 * last test follows the verdict through APIConfiguration, where it starts as Unknown and is
 * replaced first by the start-up validation and then by a token refresh.
 */
#include "credentials/api_configuration.h"
#include "clients/hf_model_serving.h"

#include "support/core/service_fakes.h"

#include <gtest/gtest.h>

using namespace zorblax;
using test::CannedReply;
using test::FakeHfHub;
using test::ServiceFakes;
using json = nlohmann::json;

namespace {

constexpr const char* kModel = "stabilityai/stable-diffusion-xl-base-1.0";

struct ServingCase {
    const char* name;
    json mapping;                         ///< what the expanded model information holds (null: no member)
    std::optional<CannedReply> reply;     ///< in place of the model information
    ModelServing expected;
    // Text the message must contain. An empty string is found in any message, so the Served rows
    // leave the wording unchecked.
    const char* message_part;
};

// NotServed is for answers that settle the matter, a 404 among them. A 500, a missing mapping or
// one of the wrong type settles nothing and gives Unknown. An empty object still counts as a
// mapping, one without providers.
const ServingCase kCases[] = {
    {"LiveObjectForm", FakeHfHub::provider_mapping("hf-inference", "text-to-image"), std::nullopt,
     ModelServing::Served, ""},
    {"LiveListForm",
     json::array({{{"provider", "fal-ai"}, {"providerId", "x"}, {"status", "live"}, {"task", "text-to-image"}},
                  {{"provider", "hf-inference"}, {"providerId", kModel}, {"status", "live"}, {"task", "text-to-image"}}}),
     std::nullopt, ModelServing::Served, ""},
    {"OnlyOtherProviders", FakeHfHub::provider_mapping("fal-ai", "text-to-image"), std::nullopt,
     ModelServing::NotServed, "is not served by the hf-inference provider"},
    {"NoProvidersAtAll", json::object(), std::nullopt, ModelServing::NotServed, "HF_IMAGE_MODEL"},
    {"OtherTask", FakeHfHub::provider_mapping("hf-inference", "image-to-image"), std::nullopt,
     ModelServing::NotServed, "for image-to-image, not for text-to-image"},
    {"Staging", FakeHfHub::provider_mapping("hf-inference", "text-to-image", "staging"), std::nullopt,
     ModelServing::NotServed, "status: staging"},
    {"AnswerWithoutProviderInformation", json(), std::nullopt, ModelServing::Unknown, "no provider information"},
    {"MappingOfWrongType", json("live"), std::nullopt, ModelServing::Unknown, "no provider information"},
    {"ModelNotOnHub", json(), CannedReply(404, R"({"error":"Repository not found"})"), ModelServing::NotServed,
     "is not on the hub"},
    {"HubFails", json(), CannedReply(500, "oops", "text/plain"), ModelServing::Unknown, "HTTP 500"},
};

class HfModelServing : public ::testing::TestWithParam<ServingCase> {};

TEST_P(HfModelServing, ReadsProviderMapping) {
    const auto& c = GetParam();
    ServiceFakes fakes;
    fakes.hub.set_provider_mapping(c.mapping);
    if (c.reply) fakes.hub.set_model_reply(*c.reply);
    const ModelServingResult result = check_hf_model_serving(fakes.settings(), FakeHfHub::kToken);
    EXPECT_EQ(result.serving, c.expected) << result.message;
    EXPECT_NE(result.message.find(c.message_part), std::string::npos) << result.message;
    // Whatever the reason, a NotServed message must also name the setting that selects the model.
    if (c.expected == ModelServing::NotServed) {
        EXPECT_NE(result.message.find("HF_IMAGE_MODEL"), std::string::npos);
    }
    // The message must not quote the token.
    EXPECT_EQ(result.message.find(FakeHfHub::kToken), std::string::npos);

    const auto requests = fakes.hub.requests_to(FakeHfHub::kModelPath);
    // Stops the test here if nothing was sent, since the next check indexes the first request.
    ASSERT_EQ(requests.size(), 1u);
    // The brackets of "expand[]" travel percent-encoded as %5B%5D.
    EXPECT_NE(requests[0].target.find("expand%5B%5D=inferenceProviderMapping"), std::string::npos)
        << requests[0].target;
}

INSTANTIATE_TEST_SUITE_P(Cases, HfModelServing, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HfModelServingTransport, UnreachableHubIsUnknownAndNoTokenIsSentWhenThereIsNone) {
    const ModelServingResult unreachable = check_hf_model_serving(test::unreachable_settings(), FakeHfHub::kToken);
    EXPECT_EQ(unreachable.serving, ModelServing::Unknown);
    EXPECT_NE(unreachable.message.find("cannot be reached"), std::string::npos) << unreachable.message;

    ServiceFakes fakes;  // a public model's information needs no token
    // The fake hub's untouched default reply counts as Served, so no mapping is set first.
    EXPECT_EQ(check_hf_model_serving(fakes.settings(), "").serving, ModelServing::Served);
    EXPECT_FALSE(fakes.hub.requests_to(FakeHfHub::kModelPath).at(0).headers.contains("Authorization"));
}

// The start-up validation and the refresh keep the verdict; the token stays usable
// either way, since it is the model that is not served.
TEST(HfModelServingInValidation, StartUpAndRefreshKeepTheVerdict) {
    ServiceFakes fakes;
    test::ScopedEnv env;
    ServiceFakes::set_valid_keys(env);
    fakes.hub.set_provider_mapping(FakeHfHub::provider_mapping("fal-ai", "text-to-image"));
    APIConfiguration config(fakes.settings());
    // No check has run yet, so there is no verdict to report.
    EXPECT_EQ(config.hf_model_serving().serving, ModelServing::Unknown);
    EXPECT_TRUE(config.initialize_apis().at(KeyedService::HuggingFace).available);
    EXPECT_EQ(config.hf_model_serving().serving, ModelServing::NotServed);

    // Nothing but the hub's mapping changes here, so the Served verdict below shows that the
    // refresh asked the hub again instead of keeping the start-up answer.
    fakes.hub.set_provider_mapping(FakeHfHub::provider_mapping("hf-inference", "text-to-image"));
    EXPECT_TRUE(config.revalidate_hf_token(FakeHfHub::kToken).available);
    EXPECT_EQ(config.hf_model_serving().serving, ModelServing::Served);
    EXPECT_EQ(config.hf_model_serving().message, "");
}

}  // namespace
