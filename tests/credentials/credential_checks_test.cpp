// The credential checks that go beyond "does the key work": the Gemini model offered
// when none is set, the OpenAI models about to shut down, the optional Pollinations key.

#include "credentials/api_configuration.h"
#include "credentials/gemini_model_choice.h"
#include "credentials/openai_image_model.h"

#include "support/core/service_fakes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

using namespace zorblax;
using test::CannedReply;
using test::FakeGemini;
using test::FakeOpenAI;
using test::ServiceFakes;

namespace {

struct FlashCase {
    const char* name;
    std::vector<std::string> listing;  ///< models that can write content, "models/" removed
    std::optional<std::string> expected;
};

// Version parts are compared as numbers: 2.10 beats 2.5, though as text it would sort before it.
// In TodaysListing, gemini-3.0-flash-preview is newer but a preview, and names with additions such
// as lite, image or tts are not plain Flash models, which leaves gemini-2.5-flash. Of two
// snapshots 002 beats 001, but the plain name goes before both.
const FlashCase kFlashCases[] = {
    {"TodaysListing",
     {"gemini-2.5-pro", "gemini-2.5-flash", "gemini-3.0-flash-preview", "gemini-2.5-flash-image",
      "gemini-2.5-flash-preview-tts", "gemini-live-2.5-flash", "gemini-2.5-flash-native-audio", "gemini-2.0-flash-001",
      "gemini-2.0-flash", "gemini-2.5-flash-lite", "gemini-flash-latest", "gemini-2.0-flash-exp", "gemma-3-27b-it"},
     "gemini-2.5-flash"},
    {"NewerMajorWins", {"gemini-2.5-flash", "gemini-3-flash"}, "gemini-3-flash"},
    {"NewerMinorWinsOverOrder", {"gemini-2.5-flash", "gemini-2.10-flash"}, "gemini-2.10-flash"},
    {"PlainNameBeforeItsSnapshots", {"gemini-2.0-flash-001", "gemini-2.0-flash", "gemini-2.0-flash-002"},
     "gemini-2.0-flash"},
    {"NewestSnapshotWithoutPlainName", {"gemini-2.0-flash-001", "gemini-2.0-flash-002"}, "gemini-2.0-flash-002"},
    {"OnlyPreviewsAndExperiments", {"gemini-3.0-flash-preview", "gemini-2.0-flash-exp", "gemini-exp-1206"},
     std::nullopt},
    {"NoFlashAtAll", {"gemini-2.5-pro", "gemma-3-27b-it"}, std::nullopt},
    {"Empty", {}, std::nullopt},
};

class GeminiFlashChoice : public ::testing::TestWithParam<FlashCase> {};

TEST_P(GeminiFlashChoice, TakesTheNewestStableFlash) {
    EXPECT_EQ(newest_stable_flash(GetParam().listing), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Listings, GeminiFlashChoice, ::testing::ValuesIn(kFlashCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GeminiOfferedModels, NameOnlyStableTextModels) {
    // The line keeps the order of the listing and leaves out image, preview and embedding models.
    // Unlike the choice above it is not limited to Flash, so the Pro model stays.
    EXPECT_EQ(offered_models_line({"gemini-2.5-flash", "gemini-2.5-flash-image", "gemini-3.0-pro-preview",
                                   "gemini-2.5-pro", "text-embedding-004"}),
              "Models this key offers: gemini-2.5-flash, gemini-2.5-pro");
    // With nothing to offer the whole line is empty, so no heading stands without names after it.
    EXPECT_EQ(offered_models_line({"gemini-2.5-flash-image"}), "");
}

class GeminiWithoutModel : public ::testing::Test {
protected:
    GeminiWithoutModel() {
        ServiceFakes::set_valid_keys(env);
        // The keys are valid and only the model name is taken away, so the check gets past the key
        // and meets the missing model.
        env.unset("GEMINI_MODEL");
        // The older Flash model comes first, so taking the first match would wrongly give
        // gemini-2.0-flash. The embedding entry supports embedContent alone and must not be
        // offered for writing text.
        fakes.gemini.set_models({{"models/gemini-2.5-pro"}, {"models/gemini-2.0-flash"},
                                 {"models/gemini-2.5-flash-image"}, {"models/gemini-2.5-flash"},
                                 {"models/text-embedding-004", {"embedContent"}}});
    }
    // Builds the configuration anew on each call, so a test's changes to env or to the fake
    // listing count if they are made before the call.
    ServiceStatus check(CheckPurpose purpose) {
        APIConfiguration config(fakes.settings());
        return config.validate_service(KeyedService::Gemini, purpose);
    }

    test::ScopedEnv env;
    ServiceFakes fakes;
};

TEST_F(GeminiWithoutModel, StartUpFailsWithItsTextAndNamesTheOfferedModels) {
    const ServiceStatus status = check(CheckPurpose::Startup);
    EXPECT_FALSE(status.available);
    EXPECT_EQ(status.problem, KeyProblem::Missing);
    EXPECT_EQ(status.error,
              "GEMINI_MODEL not found in .env file\nModels this key offers: gemini-2.5-pro, gemini-2.0-flash, "
              "gemini-2.5-flash");
    // At start-up nothing is proposed although a stable Flash model is on offer; the setting stays
    // a thing for the user to fill in.
    EXPECT_TRUE(status.proposed.empty());
}

TEST_F(GeminiWithoutModel, SettingsCheckProposesTheNewestStableFlash) {
    const ServiceStatus status = check(CheckPurpose::Settings);
    EXPECT_TRUE(status.available) << status.error;
    EXPECT_EQ(status.model, "gemini-2.5-flash");
    // The chosen model is also returned under the name of its setting, which tells the caller that
    // the value was proposed and not configured.
    EXPECT_EQ(status.proposed, (std::map<std::string, std::string>{{"GEMINI_MODEL", "gemini-2.5-flash"}}));
    EXPECT_FALSE(status.offered_models.empty());
}

TEST_F(GeminiWithoutModel, SettingsCheckWithoutAFlashModelStillFails) {
    // Replaces the listing from the constructor. The Pro model can write text and is named in the
    // error, but it is not proposed in place of a Flash model.
    fakes.gemini.set_models({{"models/gemini-2.5-pro"}});
    const ServiceStatus status = check(CheckPurpose::Settings);
    EXPECT_FALSE(status.available);
    EXPECT_EQ(status.error, "GEMINI_MODEL not found in .env file\nModels this key offers: gemini-2.5-pro");
}

TEST_F(GeminiWithoutModel, SettingsCheckOfARefusedKeySaysSo) {
    // The key is one the fake service does not know. The expected problem is AuthenticationFailed
    // and not Format, so the refusal has to come from the service, and no model may be proposed
    // for such a key.
    env.set("GEMINI_API_KEY", "AIzaNotAKnownKey-0123456789");
    const ServiceStatus status = check(CheckPurpose::Settings);
    EXPECT_FALSE(status.available);
    EXPECT_EQ(status.problem, KeyProblem::AuthenticationFailed);
    EXPECT_TRUE(status.proposed.empty());
}

// ---- OpenAI: models about to shut down -------------------------------------------

std::string day_from_today(int days) {
    const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()) +
                                          std::chrono::days(days)};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()),
                  static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
    return text;
}

struct ShutdownChoiceCase {
    const char* name;
    std::vector<OpenAIModelEntry> listing;
    std::optional<std::string> expected;
};

// The test takes 2026-12-16 as today. A model whose date is that day already counts as gone, while
// one dated 2026-12-17 may still be chosen. A date that cannot be read does not rule a model out,
// and when every model is gone there is no choice at all.
const ShutdownChoiceCase kShutdownChoices[] = {
    {"ShutDownDalleIsPassedOver", {{"dall-e-3", 1, "2026-11-14"}, {"gpt-image-1", 2, ""}}, "gpt-image-1"},
    {"GoneTodayIsPassedOver", {{"gpt-image-1.5", 9, "2026-12-16"}, {"gpt-image-1", 5, ""}}, "gpt-image-1"},
    {"GoingLaterIsStillChosen", {{"gpt-image-1.5", 9, "2026-12-17"}, {"gpt-image-1", 5, ""}}, "gpt-image-1.5"},
    {"UnreadableDateCountsAsNone", {{"gpt-image-1.5", 9, "soon"}, {"gpt-image-1", 5, ""}}, "gpt-image-1.5"},
    {"EveryModelGone", {{"gpt-image-1", 5, "2026-10-23"}, {"dall-e-3", 1, "2026-11-14"}}, std::nullopt},
};

class OpenAIShutdownChoice : public ::testing::TestWithParam<ShutdownChoiceCase> {};

TEST_P(OpenAIShutdownChoice, SkipsModelsAlreadyShutDown) {
    // The day is passed in and not read from the clock, so the rows keep their meaning as time
    // goes on.
    EXPECT_EQ(choose_openai_image_model(GetParam().listing, "2026-12-16"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Listings, OpenAIShutdownChoice, ::testing::ValuesIn(kShutdownChoices),
                         [](const auto& info) { return std::string(info.param.name); });

struct WarningCase {
    const char* name;
    std::string shutdown_date;
    std::string expected;  ///< "" for no warning
};

// Counted from 2026-12-16, the date 2027-01-15 is 30 days away, 15 to the end of December and 15
// more, and is the first distance that warns; one day further gives no text. A past date changes
// the wording to "was shut down". Month 13 does not exist, so that date is treated as if none were
// given.
const WarningCase kWarnings[] = {
    {"NoDate", "", ""},
    {"ThirtyOneDaysAway", "2027-01-16", ""},
    {"ThirtyDaysAway", "2027-01-15",
     "OpenAI's gpt-image-1 shuts down on 2027-01-15: choose another image model in OPENAI_IMAGE_MODEL (Edit > Settings)"},
    {"Tomorrow", "2026-12-17",
     "OpenAI's gpt-image-1 shuts down on 2026-12-17: choose another image model in OPENAI_IMAGE_MODEL (Edit > Settings)"},
    {"AlreadyGone", "2026-10-23",
     "OpenAI's gpt-image-1 was shut down on 2026-10-23: choose another image model in OPENAI_IMAGE_MODEL (Edit > "
     "Settings)"},
    {"Unreadable", "2026-13-40", ""},
};

class OpenAIShutdownWarning : public ::testing::TestWithParam<WarningCase> {};

TEST_P(OpenAIShutdownWarning, WarnsWithinThirtyDays) {
    const std::vector<OpenAIModelEntry> listing{{"gpt-image-1", 5, GetParam().shutdown_date}};
    EXPECT_EQ(openai_shutdown_warning(listing, "gpt-image-1", "2026-12-16"), GetParam().expected);
    // A model missing from the listing has no date to judge, so the answer is empty whatever date
    // the row holds.
    EXPECT_EQ(openai_shutdown_warning(listing, "gpt-image-2", "2026-12-16"), "") << "a model not listed";
}

INSTANTIATE_TEST_SUITE_P(Dates, OpenAIShutdownWarning, ::testing::ValuesIn(kWarnings),
                         [](const auto& info) { return std::string(info.param.name); });

// The listing as the service sends it: `shutdown_date` a date or null, per model.
TEST(OpenAIShutdownListing, TheCheckChoosesAndWarnsFromTheListing) {
    test::ScopedEnv env;
    ServiceFakes::set_valid_keys(env);
    env.unset("OPENAI_IMAGE_MODEL");
    ServiceFakes fakes;
    // The dates come from the clock because validate_service takes no day as an argument. Ten days
    // is well inside the thirty-day limit, so a change of date during the test does no harm.
    const std::string soon = day_from_today(10);
    // The first image model was shut down yesterday and the second goes in ten days, so the second
    // is chosen and warned about. gpt-4o has the latest created value but is no image model, and
    // its null date must be accepted by the parser.
    fakes.openai.set_models_reply(CannedReply(
        200, R"({"object":"list","data":[)"
             R"({"id":"gpt-image-1","object":"model","created":1745517030,"owned_by":"system","shutdown_date":")" +
                 day_from_today(-1) +
                 R"("},)"
                 R"({"id":"gpt-image-1.5","object":"model","created":1765000000,"owned_by":"system","shutdown_date":")" +
                 soon +
                 R"("},)"
                 R"({"id":"gpt-4o","object":"model","created":1800000000,"owned_by":"system","shutdown_date":null}]})"));
    APIConfiguration config(fakes.settings());
    const ServiceStatus status = config.validate_service(KeyedService::OpenAI);
    ASSERT_TRUE(status.available) << status.error;
    EXPECT_EQ(status.model, "gpt-image-1.5");
    EXPECT_EQ(status.warning, "OpenAI's gpt-image-1.5 shuts down on " + soon +
                                  ": choose another image model in OPENAI_IMAGE_MODEL (Edit > Settings)");
    // The note repeats the warning after the model name, so both texts have to change together.
    EXPECT_EQ(status.note, "image model: gpt-image-1.5 - " + status.warning);
}

// ---- Pollinations: an optional key --------------------------------------------------

struct PollinationsKeyCase {
    const char* name;
    std::optional<std::string> key;
    std::string base_url;
    bool available;
    KeyProblem problem;
};

// Both prefixes, pk_ and sk_, pass, and a key without either fails as Format. In the last row the
// key is well formed, and it is the plain http address of another computer that gets it refused,
// so the problem is Other.
const PollinationsKeyCase kPollinationsKeys[] = {
    {"NotSet", std::nullopt, "https://image.pollinations.ai", false, KeyProblem::Missing},
    {"Publishable", "pk_abc123", "https://image.pollinations.ai", true, KeyProblem::None},
    {"Secret", "sk_abc123", "https://image.pollinations.ai", true, KeyProblem::None},
    {"NotAPollinationsKey", "abc123", "https://image.pollinations.ai", false, KeyProblem::Format},
    {"PlainHttpToAnotherComputer", "sk_abc123", "http://192.0.2.1", false, KeyProblem::Other},
};

class PollinationsKeyCheck : public ::testing::TestWithParam<PollinationsKeyCase> {};

TEST_P(PollinationsKeyCheck, LooksAtTheKeyWithoutMakingAnImage) {
    const auto& c = GetParam();
    std::map<std::string, std::string> values{{"POLLINATIONS_BASE_URL", c.base_url}};
    // A row without a key leaves the name out of the map, so it tests a missing setting and not an
    // empty one.
    if (c.key) values["POLLINATIONS_API_KEY"] = *c.key;
    APIConfiguration config(ServiceSettings::from_values(values));
    const ServiceStatus status = config.validate_service(KeyedService::Pollinations);
    EXPECT_EQ(status.available, c.available) << status.error;
    EXPECT_EQ(status.problem, c.problem);
    // Being anonymous depends on whether a key is set, not on whether it is accepted: abc123 is
    // refused, yet it does not count as anonymous.
    EXPECT_EQ(pollinations_anonymous(config.settings()), !c.key.has_value());
}

INSTANTIATE_TEST_SUITE_P(Keys, PollinationsKeyCheck, ::testing::ValuesIn(kPollinationsKeys),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
