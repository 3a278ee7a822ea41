/*
 * Words a failed Gemini request as one sentence for the user. Each branch throws, so control never
 * comes back to the caller.
 */
#include "services/gemini_failure.h"

#include "services/engine_error.h"

namespace zorblax {

void throw_gemini_failure(const GeminiError& error, const std::string& doing) {
    const std::string start = "Gemini could not " + doing + ": ";
    switch (error.kind()) {
        case GeminiError::Kind::ResourceExhausted:
            // Only this branch sets a reason; the others keep Reason::Other, so a caller can
            // single out a used-up quota.
            throw EngineError(start + "the quota or rate limit is used up (" + error.what() +
                                  "). Please wait a moment and try again.",
                              EngineError::Reason::Quota);
        case GeminiError::Kind::PromptBlocked:
        case GeminiError::Kind::GenerationStopped:
            throw EngineError(start + "Gemini refused (" + error.what() + ").");
        default:
            throw EngineError(start + error.what() + ".");
    }
}

}  // namespace zorblax
