#pragma once

#include "clients/gemini_client.h"

#include <string>

namespace zorblax {

/** Throws the EngineError a feature shows for a failed Gemini request: "Gemini could
 *  not {doing}: ...", a used-up quota (Reason::Quota) asking to wait, a refusal named as
 *  such, anything else with the service's words. */
[[noreturn]] void throw_gemini_failure(const GeminiError& error, const std::string& doing);

}  // namespace zorblax
