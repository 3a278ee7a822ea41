/*
 * Checks the two ways the engine asks Gemini for text: inventing a random prompt and enhancing a
 * given one. A test sets the fake's reply, builds the engine, which also empties the log, and
 * makes the call; afterwards it looks at the request sent, the cleaned-up result or the error, and
 * the console lines. The two calls clean the reply and word failures differently, so each has its
 * own table of replies on a shared fixture. A last test covers requests cancelled before they
 * start.
 */
#include "services/image_generator.h"

#include "services/engine_error.h"
#include "support/core/log_capture.h"
#include "support/core/service_fakes.h"

#include <gtest/gtest.h>

using namespace zorblax;
using test::CannedReply;
using test::FakeGemini;
using test::ServiceFakes;

namespace {

// These texts have to stand above the tables that use them: objects in one file are initialised
// from top to bottom, and a table built earlier would copy strings that do not exist yet.
const std::string kQuotaRandom =
    "Gemini API Quota Exceeded: You have exceeded your rate limit or quota.\n\nFree tier has limited requests per "
    "minute/day. Please wait a moment or check your quota at: https://ai.google.dev/gemini-api/docs/quota";
const std::string kTimeoutRandom =
    "Gemini API Timeout: The request took too long to complete. This is often a temporary server issue\u2014please "
    "try pressing 'Random Prompt' again.";
const std::string kQuotaEnhance =
    "Gemini API quota exceeded or rate limited. This is often a temporary server issue\u2014please try pressing "
    "'Generate Prompt' again.";

CannedReply candidate_reply(const std::string& candidate) {
    return CannedReply(200, R"({"candidates":[)" + candidate + "]}");
}

/** The engine with only a Gemini key, validated against the fake. */
class GeminiPrompts : public ::testing::Test {
protected:
    GeminiPrompts() {
        // Clearing comes first, since afterwards it would remove the Gemini key as well.
        ServiceFakes::clear_keys(env);
        env.set("GEMINI_API_KEY", FakeGemini::kKey);
        env.set("GEMINI_MODEL", ServiceFakes::kGeminiModel);
    }

    // Builds a new engine, so a reference from an earlier call is no longer valid, and the
    // environment has to be ready before it. The fixed seed makes the random choices in a composed
    // prompt repeat from run to run. The log is emptied last, after the services are set up, so
    // later checks see the lines of the request itself.
    ImageGenerator& engine(std::chrono::milliseconds gemini_timeout = std::chrono::seconds(1)) {
        EngineOptions options;
        options.settings = fakes.settings();
        options.settings.gemini_timeout = gemini_timeout;
        options.random = std::make_shared<RandomSource>(7);
        engine_ = std::make_unique<ImageGenerator>(options);
        engine_->api_config().initialize_apis();
        log.clear();
        return *engine_;
    }

    /** The console lines after the resolution's own ("PROCESSING", choice lines, "PROCESSED"). */
    std::vector<std::string> lines_after_resolution() const {
        auto all = log.lines();
        // Skips everything up to and including the "PROCESSED" line: PROCESSING, a choice,
        // PROCESSED, X leaves X. If there is no such line, the whole log comes back, so nothing is
        // hidden from the comparison.
        auto processed = std::find_if(all.begin(), all.end(), [](const auto& l) { return l.starts_with("PROCESSED"); });
        return processed == all.end() ? all : std::vector<std::string>(processed + 1, all.end());
    }

    // Looks in the log and in the recorded request lines, because the key may travel in a header
    // but not in an address.
    void expect_no_secret() const {
        EXPECT_EQ(log.text().find(FakeGemini::kKey), std::string::npos);
        for (const auto& line : fakes.request_lines()) EXPECT_EQ(line.find(FakeGemini::kKey), std::string::npos);
    }

    test::ScopedEnv env;
    ServiceFakes fakes;
    test::LogCapture log;
    std::unique_ptr<ImageGenerator> engine_;
};

TEST_F(GeminiPrompts, RandomPromptSendsTheComposedRequestAndStripsEveryQuote) {
    // Spaces at the ends and all the quotes around the text go: two at the front, one at the back.
    // Enhancement differs and takes off one quote per end.
    fakes.gemini.set_generate_text("  \"\"A glass lighthouse at dawn\"  ");
    auto& e = engine();
    EXPECT_EQ(e.get_random_prompt_from_gemini("Climate Science", "none", true), "A glass lighthouse at dawn");

    const std::string sent = fakes.gemini.last_request_text();
    EXPECT_TRUE(sent.starts_with("Generate ONE image prompt that has a positive impact on people's mood.")) << sent;
    // One search covers both lines, which proves that the context directly follows its domain.
    EXPECT_NE(sent.find("\n- Focus specifically on the domain of: Climate Science\n- Domain context: Represent global "
                        "climate patterns, change, and environmental impact\n"),
              std::string::npos)
        << sent;
    EXPECT_TRUE(sent.ends_with("\n    \nReturn ONLY the complete prompt, no explanations.")) << sent;
    EXPECT_EQ(fakes.gemini.requests().back().target, "/v1beta/models/gemini-2.5-flash:generateContent");
    EXPECT_EQ(log.text().find("lighthouse"), std::string::npos) << "the prompt itself is not logged";
    expect_no_secret();
}

TEST_F(GeminiPrompts, EnhancementLogsItsParametersAndTheResult) {
    // One quote is taken from each end, so the doubled quotes leave one pair around the text, and
    // the log shows the same result.
    fakes.gemini.set_generate_text("\"\"A cat on a moonlit roof\"\"");
    auto& e = engine();
    EXPECT_EQ(e.enhance_prompt_with_gemini("a cat on a roof", "None", "none", false), "\"A cat on a moonlit roof\"");

    // "None" and "none" are spelled out in the log as no domain context and no style.
    EXPECT_TRUE(log.contains("ENHANCING PROMPT: a cat on a roof...\nDOMAIN: None (no domain context).\n"
                             "SELECTED STYLE: no style specified."))
        << log.text();
    EXPECT_EQ(log.lines().back(), "ENHANCED PROMPT: \"A cat on a moonlit roof\"");
    const std::string sent = fakes.gemini.last_request_text();
    EXPECT_TRUE(sent.starts_with("Enhance and improve the following image prompt to make it more detailed, vivid, "
                                 "and effective for AI image generation. Make it more engaging:\n\nBase prompt: \"a cat "
                                 "on a roof\"\n"))
        << sent;
    EXPECT_NE(sent.find("\n- Preserve the original mood and tone of the prompt\n"), std::string::npos);
    expect_no_secret();
}

TEST_F(GeminiPrompts, WithoutAModelNeitherRequestAsks) {
    // The model name stays set, so it is the missing key alone that makes both calls fail. It has
    // to go before engine(), which sets up the services.
    env.unset("GEMINI_API_KEY");
    auto& e = engine();
    try {
        e.get_random_prompt_from_gemini();
        FAIL();
    } catch (const EngineError& error) {
        EXPECT_STREQ(error.what(), "Gemini model not available - check your API key and model configuration");
    }
    try {
        e.enhance_prompt_with_gemini("a cat");
        FAIL();
    } catch (const EngineError& error) {
        EXPECT_STREQ(error.what(), "Gemini API not available. Please check your GEMINI_API_KEY.");
    }
    // Both calls give up before they write a line or send anything; setting up without a key sends
    // nothing either.
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(fakes.gemini.requests().empty());
}

struct FailureCase {
    const char* name;
    CannedReply reply;
    std::string message;
    std::string console;  ///< empty: the same as the message
};

// Time-outs, quota, permission and invalid requests have a text of their own, which goes to the
// caller and the console alike. The other failures put a prefix before the cause: "Unable to
// generate prompt: " for the caller and "Error generating random prompt: " for the console. So a
// 500 reaches the caller as "Unable to generate prompt: 500 INTERNAL. An internal error has
// occurred."
const FailureCase kRandomFailures[] = {
    {"DeadlineExceeded", FakeGemini::error_reply(504, "DEADLINE_EXCEEDED", "Deadline expired"), kTimeoutRandom, ""},
    {"ClientTimeOut", CannedReply::hanging(), kTimeoutRandom, ""},
    {"ResourceExhausted", FakeGemini::error_reply(429, "RESOURCE_EXHAUSTED", "You exceeded your current quota"),
     kQuotaRandom, ""},
    {"PermissionDenied", FakeGemini::error_reply(403, "PERMISSION_DENIED", "Permission denied"),
     "Gemini API Permission Denied: Your API key may be invalid, expired, or lacks permissions.\n\nPlease verify your "
     "key at: https://ai.google.dev/gemini-api/docs/api-key",
     ""},
    {"InvalidArgument", FakeGemini::error_reply(400, "INVALID_ARGUMENT", "Request contains an invalid argument."),
     "Gemini API Invalid Request: The prompt or configuration is invalid.\n\nThis may indicate an issue with the "
     "model or prompt format.",
     ""},
    {"Internal", FakeGemini::error_reply(500, "INTERNAL", "An internal error has occurred."),
     "Unable to generate prompt: 500 INTERNAL. An internal error has occurred.",
     "Error generating random prompt: 500 INTERNAL. An internal error has occurred."},
    {"Blocked", CannedReply(200, R"({"promptFeedback":{"blockReason":"SAFETY"}})"),
     "Unable to generate prompt: The prompt was blocked (block reason: SAFETY)",
     "Error generating random prompt: The prompt was blocked (block reason: SAFETY)"},
    {"NoText", candidate_reply(R"({"content":{"parts":[]},"finishReason":"STOP"})"),
     "Unable to generate prompt: The Gemini reply has no text",
     "Error generating random prompt: The Gemini reply has no text"},
    // A reply with nothing left after the clean-up is no prompt at all.
    {"EmptyText", CannedReply(200, FakeGemini::text_reply("")),
     "Unable to generate prompt: No response received from Gemini API",
     "Error generating random prompt: No response received from Gemini API"},
    {"OnlyQuotesAndSpaces", CannedReply(200, FakeGemini::text_reply(" \"\" \"  \" ")),
     "Unable to generate prompt: No response received from Gemini API",
     "Error generating random prompt: No response received from Gemini API"},
};

class RandomPromptFailures : public GeminiPrompts, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(RandomPromptFailures, ReachTheirMessageAndConsoleLine) {
    const auto& c = GetParam();
    fakes.gemini.set_generate_reply(c.reply);
    // A reply that never comes is given up on after a fifth of a second.
    auto& e = engine(c.reply.hang ? std::chrono::milliseconds(200) : std::chrono::seconds(1));
    try {
        e.get_random_prompt_from_gemini("None", "none", true);
        FAIL() << "no failure";
    } catch (const EngineError& error) {
        EXPECT_EQ(std::string(error.what()), c.message);
    }
    // The list is compared whole, so the failure must be written once and with nothing after it.
    EXPECT_EQ(lines_after_resolution(), std::vector<std::string>{c.console.empty() ? c.message : c.console});
    expect_no_secret();
}

INSTANTIATE_TEST_SUITE_P(Cases, RandomPromptFailures, ::testing::ValuesIn(kRandomFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// Blocked and stopped replies have their own texts. The quota text is chosen by the words of the
// error, not by its kind: a 400 INVALID_ARGUMENT that mentions a token "Limit" gets it too, while
// the console keeps the real error. Permission and deadline errors have no special text here,
// unlike with random prompts. QuotedSpaces would still hold a quote after losing one at each end,
// yet it counts as empty: quotes and spaces alone are no prompt.
const FailureCase kEnhanceFailures[] = {
    {"Blocked", CannedReply(200, R"({"promptFeedback":{"blockReason":"PROHIBITED_CONTENT"}})"),
     "Gemini API blocked the prompt request. This might be due to content filtering.",
     "Gemini API blocked prompt: The prompt was blocked (block reason: PROHIBITED_CONTENT)"},
    {"Stopped", candidate_reply(R"({"finishReason":"SAFETY","index":0})"),
     "Gemini API stopped generating content. This might be due to content filtering.",
     "Gemini API stopped generating: Generation stopped (finish reason: SAFETY)"},
    {"Quota", FakeGemini::error_reply(429, "RESOURCE_EXHAUSTED", "You exceeded your current quota"), kQuotaEnhance,
     "Error enhancing prompt: 429 RESOURCE_EXHAUSTED. You exceeded your current quota"},
    {"LimitInAnyCase", FakeGemini::error_reply(400, "INVALID_ARGUMENT", "Input exceeds the token Limit"),
     kQuotaEnhance, "Error enhancing prompt: 400 INVALID_ARGUMENT. Input exceeds the token Limit"},
    {"DeadlineExceeded", FakeGemini::error_reply(504, "DEADLINE_EXCEEDED", "Deadline expired"),
     "Error enhancing prompt: 504 DEADLINE_EXCEEDED. Deadline expired", ""},
    {"PermissionDenied", FakeGemini::error_reply(403, "PERMISSION_DENIED", "Permission denied"),
     "Error enhancing prompt: 403 PERMISSION_DENIED. Permission denied", ""},
    {"EmptyText", CannedReply(200, FakeGemini::text_reply("")),
     "Error enhancing prompt: No response received from Gemini API", ""},
    {"OneQuote", CannedReply(200, FakeGemini::text_reply("\"")),
     "Error enhancing prompt: No response received from Gemini API", ""},
    {"QuotedSpaces", CannedReply(200, FakeGemini::text_reply("  \"  \" \" ")),
     "Error enhancing prompt: No response received from Gemini API", ""},
    {"NoTextPart", candidate_reply(R"({"content":{"parts":[{"inlineData":{"data":"AA"}}]},"finishReason":"STOP"})"),
     "Error enhancing prompt: The Gemini reply has no text", ""},
    {"NoCandidates", CannedReply(200, R"({"usageMetadata":{}})"),
     "Error enhancing prompt: The Gemini reply has no candidates", ""},
};

class EnhancementFailures : public GeminiPrompts, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(EnhancementFailures, ReachTheirMessageAndConsoleLine) {
    const auto& c = GetParam();
    fakes.gemini.set_generate_reply(c.reply);
    auto& e = engine();
    try {
        e.enhance_prompt_with_gemini("a cat on a roof", "None", "none", true);
        FAIL() << "no failure";
    } catch (const EngineError& error) {
        EXPECT_EQ(std::string(error.what()), c.message);
    }
    // Compares the last line alone, since enhancement writes its parameters to the log before it
    // asks.
    EXPECT_EQ(log.lines().back(), c.console.empty() ? c.message : c.console);
    expect_no_secret();
}

INSTANTIATE_TEST_SUITE_P(Cases, EnhancementFailures, ::testing::ValuesIn(kEnhanceFailures),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

TEST_F(GeminiPrompts, ACancelledRequestIsNotSentAndIsNoEngineError) {
    auto& e = engine();
    // Setting up the engine may already have sent requests, so the later count is compared with
    // this one rather than with zero.
    const std::size_t before = fakes.gemini.requests().size();
    auto cancel = std::make_shared<CancelFlag>();
    cancel->cancel();
    // The cancellation has to come out as its own type and not be turned into one of the failure
    // texts above, nor be logged as an error.
    EXPECT_THROW(e.get_random_prompt_from_gemini("Climate Science", "none", true, cancel), OperationCancelled);
    EXPECT_THROW(e.enhance_prompt_with_gemini("a fox", "None", "any", true, cancel), OperationCancelled);
    EXPECT_EQ(fakes.gemini.requests().size(), before);
    EXPECT_EQ(log.text().find("Error"), std::string::npos) << log.text();
}
