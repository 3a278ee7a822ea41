/*
 * Runs plan_set end to end against a local HTTP fake and calls parse_set_plan directly where no
 * request is needed. The end-to-end tests load a reply into the fake, call plan(), then check the
 * returned plan, the recorded request body or the error text. Expected values come from two small
 * builders: one outline of five items and one JSON answer with a chosen number of figures. The
 * failure cases are a table that drives one parameterised test.
 */
#include "services/set_planner.h"

#include "services/engine_error.h"
#include "clients/gemini_client.h"
#include "support/core/fake_gemini.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zorblax;
using namespace std::chrono_literals;
using json = nlohmann::json;
using test::FakeGemini;

namespace {

// The heading and the nested bullet are not items of their own: the tests expect five, Prophase to
// Telophase, with the nested text shown in brackets behind Prophase.
Outline mitosis_outline() {
    return parse_outline("# Mitosis\n- Prophase\n  - chromatin condenses\n- Prometaphase\n- Metaphase\n- Anaphase\n- Telophase\n");
}

ResolvedSelection biology_in_watercolour() {
    ResolvedSelection selection;
    selection.has_domain = true;
    selection.domain_name = "Cell Biology";
    selection.domain_context = "Cells, organelles and their division.";
    selection.has_style = true;
    selection.selected_style = "watercolour painting style with soft washes";
    return selection;
}

// Titles read "Stage 1", "Stage 2" and so on, unlike any outline title, so a test can tell whether
// a title came from the answer or from the outline. The "figures" key first appears with the first
// push_back.
std::string answer_for(int figures) {
    json answer = {{"style_text", "Soft watercolour washes, a lilac and teal palette, one round cell named Cora."}};
    for (int i = 0; i < figures; ++i) {
        answer["figures"].push_back({{"title", "Stage " + std::to_string(i + 1)},
                                     {"prompt", "Cora the cell at stage " + std::to_string(i + 1)},
                                     {"alt_text", "Image of a round cell at stage " + std::to_string(i + 1) + "."},
                                     {"caption", "Stage " + std::to_string(i + 1) + " of mitosis."}});
    }
    return answer.dump();
}

class SetPlannerTest : public ::testing::Test {
protected:
    // The client must use kKey, or the fake answers 400 before it looks at the request. The model
    // name need not be in the fake's listing, because its generateContent route takes any name.
    SetPlan plan(const Outline& outline) {
        const auto model = GeminiClient(FakeGemini::kKey, fake.base_url(), 1s).model("gemini-3.8-flash");
        return plan_set(*model, "Mitosis", biology_in_watercolour(), outline);
    }
    // GoogleTest builds a new fixture for each test, so replies and recorded requests do not carry
    // over.
    FakeGemini fake;
};

// Five outline items give five figures and one style; the request carries the outline in
// order, the domain and style contexts, and asks for the structured answer.
TEST_F(SetPlannerTest, FiveItemsGiveFiveEditableFigures) {
    fake.set_generate_text(answer_for(5));
    const SetPlan result = plan(mitosis_outline());
    EXPECT_EQ(result.style_text, "Soft watercolour washes, a lilac and teal palette, one round cell named Cora.");
    ASSERT_EQ(result.figures.size(), 5u);
    // Index 4 is the last figure; answer_for counts from 1, hence "Stage 5".
    EXPECT_EQ(result.figures[4], (PlannedFigure{"Stage 5", "Cora the cell at stage 5", "Image of a round cell at stage 5.",
                                                "Stage 5 of mitosis."}));

    const json body = json::parse(fake.last_generate_body());
    const std::string text = body.at("contents").at(0).at("parts").at(0).at("text");
    EXPECT_NE(text.find("Cells, organelles and their division."), std::string::npos);
    EXPECT_NE(text.find("watercolour painting style with soft washes"), std::string::npos);
    // The quotation marks are part of the search, so the title must appear quoted in the prompt.
    EXPECT_NE(text.find("\"Mitosis\""), std::string::npos);
    EXPECT_LT(text.find("1. Prophase (chromatin condenses)"), text.find("5. Telophase"));
    EXPECT_EQ(body.at("generationConfig").at("responseMimeType"), "application/json");
    EXPECT_EQ(body.at("generationConfig").at("responseSchema").at("required"), json::array({"style_text", "figures"}));
}

// An answer with fewer figures keeps the outline's titles for the rest; extra ones go.
TEST_F(SetPlannerTest, TheOutlineDecidesHowManyFigures) {
    const Outline outline = mitosis_outline();
    // Three answers fill indexes 0 to 2. Index 3 is the fourth outline item, Anaphase, with its
    // other fields empty.
    const SetPlan short_plan = parse_set_plan(answer_for(3), outline);
    ASSERT_EQ(short_plan.figures.size(), 5u);
    EXPECT_EQ(short_plan.figures[3], (PlannedFigure{"Anaphase", "", "", ""}));
    EXPECT_EQ(parse_set_plan(answer_for(9), outline).figures.size(), 5u);
}

TEST_F(SetPlannerTest, LongTextsAreCut) {
    json answer = json::parse(answer_for(1));
    answer["figures"][0]["alt_text"] = std::string(10000, 'a');
    // 1 << 20 is 1,048,576 characters. Both sizes must stay above the limits, or the equality
    // checks below would fail.
    answer["style_text"] = std::string(1 << 20, 'b');
    const SetPlan result = parse_set_plan(answer.dump(), parse_outline("one\n"));
    EXPECT_EQ(result.figures[0].alt_text.size(), kMostAltText);
    EXPECT_EQ(result.style_text.size(), kMostStyleText);
}

struct BadPlanCase {
    // Becomes the test's name suffix, so it must be unique and hold only letters, digits or
    // underscores.
    const char* name;
    test::CannedReply reply;
    const char* says;
};

// The first two arrive with status 200 and fail on their content; the third fails at the HTTP
// level.
const BadPlanCase kBadPlans[] = {
    {"NotJson", {200, FakeGemini::text_reply("Here are your figures!")}, "not the JSON object asked for"},
    {"NoFigures", {200, FakeGemini::text_reply(R"({"style_text": "x"})")}, "no \"figures\" list"},
    {"Quota", FakeGemini::error_reply(429, "RESOURCE_EXHAUSTED", "You exceeded your current quota."), "quota"},
};

class SetPlannerBadReply : public SetPlannerTest, public ::testing::WithParamInterface<BadPlanCase> {};

TEST_P(SetPlannerBadReply, GivesAClearError) {
    fake.set_generate_reply(GetParam().reply);
    try {
        plan(mitosis_outline());
        // Reached only if plan() returns normally. FAIL records the failure and leaves the test;
        // an exception of another type escapes the catch and fails the test too.
        FAIL() << "no error";
    } catch (const EngineError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().says), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Replies, SetPlannerBadReply, ::testing::ValuesIn(kBadPlans),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
