#pragma once

#include "credentials/validation_status.h"

#include <string>

namespace zorblax::credential_texts {

inline constexpr const char* kHuggingFaceTokenPage = "https://huggingface.co/settings/tokens";

/** The message for an unavailable DALL-E 3. */
std::string dalle_unavailable_message();

/** The message for an unavailable Stable Diffusion, chosen by what is wrong with the
 *  token (missing, format, refused); any other problem quotes its error text. */
std::string stable_diffusion_unavailable_message(KeyProblem problem, const std::string& hf_error);

/** The Stable Diffusion message that quotes its error text. */
std::string stable_diffusion_error_message(const std::string& hf_error);

}  // namespace zorblax::credential_texts
