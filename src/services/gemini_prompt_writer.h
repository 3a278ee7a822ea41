#pragma once

#include "base/cancel_flag.h"

#include <string>

namespace zorblax {

class APIConfiguration;
class Catalogue;
class RandomSource;

/** Writes image prompts with Gemini: a new one for a domain and style, or the user's
 *  own rewritten in that direction. Resolves the choice, sends one request, cleans
 *  the reply, and turns every failure into an EngineError with a finished message. */
class GeminiPromptWriter {
public:
    GeminiPromptWriter(const APIConfiguration& credentials, const Catalogue& catalogue, RandomSource& random)
        : credentials_(credentials), catalogue_(catalogue), random_(random) {}

    /** Throws EngineError, or OperationCancelled when `cancel` is set. */
    std::string random_prompt(const std::string& domain, const std::string& style, bool positive_only,
                              const CancelFlagPtr& cancel = {}) const;
    /** Throws EngineError, or OperationCancelled when `cancel` is set. */
    std::string enhance_prompt(const std::string& base_prompt, const std::string& domain, const std::string& style,
                               bool positive_only, const CancelFlagPtr& cancel = {}) const;

private:
    const APIConfiguration& credentials_;
    const Catalogue& catalogue_;
    RandomSource& random_;
};

}  // namespace zorblax
