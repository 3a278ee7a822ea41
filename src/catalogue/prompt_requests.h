#pragma once

#include "catalogue/selection.h"

#include <string>

namespace zorblax {

/** The request that has Gemini write a new prompt of about 50 words for the resolved
 *  domain and style. Lines joined by "\n", none after the last. */
std::string random_prompt_request(const ResolvedSelection& selection, bool positive_only);

/** The request that has Gemini rewrite the user's prompt towards the resolved domain
 *  and style. The base prompt goes in unchanged, line breaks and all. */
std::string enhance_prompt_request(const std::string& base_prompt, const ResolvedSelection& selection,
                                   bool positive_only);

/** A random-prompt reply trimmed, then stripped of every double quote at either end. */
std::string clean_random_prompt_reply(const std::string& reply);

/** An enhancement reply trimmed, then stripped of one pair of double quotes when it is
 *  wrapped in them; a quote at one end only stays. */
std::string clean_enhanced_prompt_reply(const std::string& reply);

/** "ENHANCING PROMPT: " with the first 50 characters of the prompt, "..." and a line
 *  break: the prefix of the enhancement's parameter log. */
std::string enhancement_log_prefix(const std::string& base_prompt);

}  // namespace zorblax
