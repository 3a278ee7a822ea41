#include "config/settings.h"
#include "config/settings_schema.h"

#include <gtest/gtest.h>

using namespace zorblax;

namespace {

struct SwitchCase {
    const char* name;
    const char* text;
    bool on;
};

const SwitchCase kSwitchCases[] = {
    {"One", "1", true},          {"TrueCapital", "True", true}, {"YesUpper", "YES", true},
    {"OnSpaced", "  on \t", true}, {"TrueLine", "true\r\n", true}, {"Empty", "", false},
    {"Zero", "0", false},        {"False", "false", false},      {"Off", "off", false},
    {"Word", "enabled", false},  {"Two", "2", false},            {"Inner", "o n", false},
};

class SwitchText : public ::testing::TestWithParam<SwitchCase> {};

// Every reader of a switch takes these texts the same way: the Settings dialog's box,
// and the settings the window and the workers read.
TEST_P(SwitchText, MeansTheSameEverywhere) {
    const SwitchCase& c = GetParam();
    EXPECT_EQ(is_switch_on(c.text), c.on);
    ServiceSettings settings;
    settings.set("ZORBLAX_DESCRIBE_NEW_IMAGES", c.text);
    EXPECT_EQ(settings.switch_on("ZORBLAX_DESCRIBE_NEW_IMAGES"), c.on);
}

INSTANTIATE_TEST_SUITE_P(Cases, SwitchText, ::testing::ValuesIn(kSwitchCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct NumberCase {
    const char* name;
    const char* text;
    int in_effect;
};

// ZORBLAX_REQUESTS_PER_SERVICE: 1 to 8, by default 2.
const NumberCase kNumberCases[] = {
    {"Unset", "", 2},     {"Least", "1", 1},       {"Most", "8", 8},          {"Spaced", " 5 ", 5},
    {"Zero", "0", 2},     {"TooMany", "9", 2},     {"Negative", "-3", 2},     {"Word", "four", 2},
    {"Fraction", "2.5", 2}, {"Trailing", "3x", 2}, {"Huge", "99999999999999999999", 2},
};

class NumberText : public ::testing::TestWithParam<NumberCase> {};

// A number outside its range, or not a whole number, leaves the default in effect.
TEST_P(NumberText, IsTakenWithinItsRange) {
    const NumberCase& c = GetParam();
    ServiceSettings settings;
    if (*c.text) settings.set("ZORBLAX_REQUESTS_PER_SERVICE", c.text);
    EXPECT_EQ(settings.number("ZORBLAX_REQUESTS_PER_SERVICE"), c.in_effect);
}

INSTANTIATE_TEST_SUITE_P(Cases, NumberText, ::testing::ValuesIn(kNumberCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Defaults come from the schema alone: an unset or empty value gives the schema's.
TEST(SettingsSchema, DefaultsComeFromTheSchema) {
    ServiceSettings settings;
    EXPECT_EQ(settings.address("POLLINATIONS_BASE_URL"), "https://image.pollinations.ai");
    EXPECT_EQ(settings.in_effect("HF_IMAGE_MODEL"), "stabilityai/stable-diffusion-xl-base-1.0");
    settings.set("HF_IMAGE_MODEL", "");
    EXPECT_EQ(settings.in_effect("HF_IMAGE_MODEL"), "stabilityai/stable-diffusion-xl-base-1.0");
    settings.set("OPENAI_BASE_URL", "http://127.0.0.1:9/v1//");
    EXPECT_EQ(settings.address("OPENAI_BASE_URL"), "http://127.0.0.1:9/v1");

    // A value typed in Settings stands in while a Check runs; an emptied field means the default.
    settings.set("HF_IMAGE_MODEL", "org/saved");
    settings.override_values({{"HF_IMAGE_MODEL", "org/typed"}});
    EXPECT_EQ(settings.in_effect("HF_IMAGE_MODEL"), "org/typed");
    settings.override_values({{"HF_IMAGE_MODEL", ""}});
    EXPECT_EQ(settings.in_effect("HF_IMAGE_MODEL"), "stabilityai/stable-diffusion-xl-base-1.0");
}

// A choice is one of its values in any case; anything else is none of them.
TEST(SettingsSchema, ChoiceIsOneOfItsValues) {
    const SettingEntry look{.name = "LOOK", .kind = SettingKind::Choice, .choices = {"plain", "Framed"}};
    EXPECT_EQ(parse_choice(look, " framed "), "Framed");
    EXPECT_EQ(parse_choice(look, "PLAIN"), "plain");
    EXPECT_EQ(parse_choice(look, "sepia"), std::nullopt);
    EXPECT_EQ(parse_choice(look, ""), std::nullopt);
}

}  // namespace
