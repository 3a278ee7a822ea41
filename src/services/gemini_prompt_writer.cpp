/*
 * Asks Gemini for an image prompt, either from nothing but a domain and style or from the user's
 * own text, and hands back the cleaned reply. Both methods first need a usable model, then resolve
 * the selection, build the request text, send it once and clean the answer; a reply with nothing
 * left in it counts as a failure. The catch blocks run from narrow to broad: a cancellation passes
 * through, a GeminiError is sorted by its kind, and other standard exceptions get the general
 * message.
 */
#include "services/gemini_prompt_writer.h"

#include "catalogue/prompt_requests.h"
#include "catalogue/selection.h"
#include "credentials/api_configuration.h"
#include "base/ascii.h"
#include "clients/gemini_client.h"
#include "services/failure.h"

#include <algorithm>
#include <cctype>

namespace zorblax {
namespace {

[[noreturn]] void fail_random_prompt(const std::string& error) {
    fail("Error generating random prompt: " + error, "Unable to generate prompt: " + error);
}

// Logs the error before looking at it, so the original text is on the console even when the quota
// message takes its place. The test is on words in any case: "Rate Limit reached" holds "limit"
// and gets the quota message.
[[noreturn]] void fail_enhancement(const std::string& error) {
    const std::string lowered = ascii_lower(error);
    log_line("Error enhancing prompt: " + error);
    if (lowered.find("quota") != std::string::npos || lowered.find("limit") != std::string::npos) {
        throw EngineError(
            "Gemini API quota exceeded or rate limited. This is often a temporary server issue\u2014please try "
            "pressing 'Generate Prompt' again.");
    }
    throw EngineError("Error enhancing prompt: " + error);
}

// Holds neither "quota" nor "limit", so fail_enhancement reports it with its general message.
constexpr const char* kNoResponse = "No response received from Gemini API";

/** True when nothing but quotes and white space is left: such a prompt would wipe the
 *  user's text and make every service refuse the request. */
bool blank_prompt(const std::string& text) {
    // An empty text counts as blank too, since all_of is true for an empty range. The parameter is
    // unsigned char because isspace is undefined for negative values, which UTF-8 bytes can be in
    // a plain char.
    return std::all_of(text.begin(), text.end(),
                       [](unsigned char c) { return c == '"' || std::isspace(c) != 0; });
}

}  // namespace

std::string GeminiPromptWriter::random_prompt(const std::string& domain, const std::string& style, bool positive_only,
                                              const CancelFlagPtr& cancel) const {
    // This copy of the shared_ptr keeps the model alive until the request is over.
    const std::shared_ptr<GeminiModel> model = credentials_.gemini_model();
    if (!credentials_.ensure_gemini_available() || !model) {
        throw EngineError("Gemini model not available - check your API key and model configuration");
    }
    const ResolvedSelection selection = resolve_selection(catalogue_, random_, domain, style);
    const std::string request = random_prompt_request(selection, positive_only);
    try {
        std::string prompt = clean_random_prompt_reply(model->generate_content(request, cancel));
        // Thrown inside the try on purpose of the last handler below, which turns it into the
        // random prompt message.
        if (blank_prompt(prompt)) throw std::runtime_error(kNoResponse);
        return prompt;
    } catch (const OperationCancelled&) {
        throw;
    } catch (const GeminiError& e) {
        // No case has a break: they count on fail not returning, or a timeout would run on into
        // the quota text. Blocked prompts and stopped generations have no case here and take the
        // default.
        switch (e.kind()) {
            case GeminiError::Kind::DeadlineExceeded:
                fail("Gemini API Timeout: The request took too long to complete. This is often a temporary server "
                     "issue\u2014please try pressing 'Random Prompt' again.");
            case GeminiError::Kind::ResourceExhausted:
                fail("Gemini API Quota Exceeded: You have exceeded your rate limit or quota.\n\n"
                     "Free tier has limited requests per minute/day. Please wait a moment or check your quota at: "
                     "https://ai.google.dev/gemini-api/docs/quota");
            case GeminiError::Kind::PermissionDenied:
                fail("Gemini API Permission Denied: Your API key may be invalid, expired, or lacks permissions.\n\n"
                     "Please verify your key at: https://ai.google.dev/gemini-api/docs/api-key");
            case GeminiError::Kind::InvalidArgument:
                fail("Gemini API Invalid Request: The prompt or configuration is invalid.\n\n"
                     "This may indicate an issue with the model or prompt format.");
            default:
                fail_random_prompt(e.what());
        }
    } catch (const std::exception& e) {
        // Errors thrown by the GeminiError handler above do not come here, as sibling handlers do
        // not catch each other's exceptions; its messages are not wrapped twice.
        fail_random_prompt(e.what());
    }
}

std::string GeminiPromptWriter::enhance_prompt(const std::string& base_prompt, const std::string& domain,
                                               const std::string& style, bool positive_only,
                                               const CancelFlagPtr& cancel) const {
    const std::shared_ptr<GeminiModel> model = credentials_.gemini_model();
    if (!credentials_.ensure_gemini_available() || !model) {
        throw EngineError("Gemini API not available. Please check your GEMINI_API_KEY.");
    }
    try {
        // Resolving and building the request sit inside the try, so a standard exception from them
        // is reported as a failed enhancement.
        const ResolvedSelection selection = resolve_selection(catalogue_, random_, domain, style);
        const std::string request = enhance_prompt_request(base_prompt, selection, positive_only);
        log_generation_params(selection, enhancement_log_prefix(base_prompt));
        const std::string reply = model->generate_content(request, cancel);
        std::string enhanced = clean_enhanced_prompt_reply(reply);
        if (blank_prompt(enhanced)) throw std::runtime_error(kNoResponse);
        log_line("ENHANCED PROMPT: " + enhanced);
        return enhanced;
    } catch (const OperationCancelled&) {
        throw;
    } catch (const GeminiError& e) {
        if (e.kind() == GeminiError::Kind::PromptBlocked) {
            fail(std::string("Gemini API blocked prompt: ") + e.what(),
                 "Gemini API blocked the prompt request. This might be due to content filtering.");
        }
        if (e.kind() == GeminiError::Kind::GenerationStopped) {
            fail(std::string("Gemini API stopped generating: ") + e.what(),
                 "Gemini API stopped generating content. This might be due to content filtering.");
        }
        // Other kinds, a used-up quota among them, are told apart by the words of their message,
        // not by kind.
        fail_enhancement(e.what());
    } catch (const std::exception& e) {
        fail_enhancement(e.what());
    }
}

}  // namespace zorblax
