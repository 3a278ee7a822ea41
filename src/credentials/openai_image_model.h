#pragma once

#include "clients/openai_client.h"

#include <optional>
#include <string>
#include <vector>

namespace zorblax {

/** The image model to ask when OPENAI_IMAGE_MODEL does not name one: dall-e-3 when the
 *  account lists it, else the newest listed gpt-image model (by creation time, then by
 *  name); nothing when the listing holds neither. A model whose shutdown date (UTC)
 *  is today or earlier is passed over. `today` is "YYYY-MM-DD"; empty: today. */
std::optional<std::string> choose_openai_image_model(const std::vector<OpenAIModelEntry>& listing,
                                                     const std::string& today = {});

/** A warning when the listing gives the model a shutdown date within 30 days of
 *  `today` (or past), else "". `today` as above. */
std::string openai_shutdown_warning(const std::vector<OpenAIModelEntry>& listing, const std::string& model,
                                    const std::string& today = {});

/** The error of an OpenAI key whose listing holds no image model. */
std::string no_openai_image_model_error();

}  // namespace zorblax
