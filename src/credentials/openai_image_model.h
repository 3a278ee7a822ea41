#pragma once

#include "services/openai_client.h"

#include <optional>
#include <string>
#include <vector>

namespace zorblax {

/** The image model to ask when OPENAI_IMAGE_MODEL does not name one: dall-e-3 when the
 *  account lists it, else the newest listed gpt-image model (by creation time, then by
 *  name); nothing when the listing holds neither. */
std::optional<std::string> choose_openai_image_model(const std::vector<OpenAIModelEntry>& listing);

/** The error of an OpenAI key whose listing holds no image model. */
std::string no_openai_image_model_error();

}  // namespace zorblax
