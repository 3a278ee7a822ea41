/*
 * Puts one full set of settings through the key selection for several choices of services and
 * checks which keys survive. Each table row gives the services and the key names expected; the
 * test compares both the bare set of names and the settings made for the run.
 */
#include "cli/run_keys.h"

#include "services/dalle_source.h"
#include "services/pollinations_source.h"
#include "services/stable_diffusion_source.h"

#include <gtest/gtest.h>

using namespace zorblax;

namespace {

// Four keys and two settings that are not keys; the last two must come through in every row.
const std::map<std::string, std::string> kEveryKey = {
    {"GEMINI_API_KEY", "AIza-gemini"},
    {"OPENAI_API_KEY", "sk-openai"},
    {"HUGGINGFACE_API_TOKEN", "hf_token"},
    {"POLLINATIONS_API_KEY", "sk_pollinations"},
    {"HF_IMAGE_MODEL", "someone/model"},
    {"ZORBLAX_REQUESTS_PER_SERVICE", "2"},
};

// A command-line run holds only the keys of the services it uses; every other
// setting stays as given.
struct RunKeysCase {
    const char* name;
    std::vector<ServiceId> services;
    std::set<std::string> keys;
};

const RunKeysCase kRunKeysCases[] = {
    {"Pollinations", {PollinationsSource::kId}, {"POLLINATIONS_API_KEY"}},
    {"DallE", {DalleSource::kId}, {"OPENAI_API_KEY"}},
    {"StableDiffusion", {StableDiffusionSource::kId}, {"HUGGINGFACE_API_TOKEN"}},
    {"ABatchOfTwoServices", {PollinationsSource::kId, DalleSource::kId}, {"POLLINATIONS_API_KEY", "OPENAI_API_KEY"}},
};

class RunKeys : public ::testing::TestWithParam<RunKeysCase> {};

TEST_P(RunKeys, OnlyTheServicesKeysAreKept) {
    const auto& c = GetParam();
    EXPECT_EQ(cli::run_keys(c.services), c.keys);
    const ServiceSettings settings = cli::run_settings(kEveryKey, c.services);
    for (const char* key : {"GEMINI_API_KEY", "OPENAI_API_KEY", "HUGGINGFACE_API_TOKEN", "POLLINATIONS_API_KEY"}) {
        // Asked both ways, since a key that reads as empty could still sit in the map. For DallE
        // only OPENAI_API_KEY is present and not empty; the Gemini key is dropped in all four
        // rows.
        EXPECT_EQ(settings.key(key).empty(), !c.keys.contains(key)) << key;
        EXPECT_EQ(settings.values.contains(key), c.keys.contains(key)) << key;
    }
    EXPECT_EQ(settings.in_effect("HF_IMAGE_MODEL"), "someone/model");
    EXPECT_EQ(settings.number("ZORBLAX_REQUESTS_PER_SERVICE"), 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, RunKeys, ::testing::ValuesIn(kRunKeysCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
