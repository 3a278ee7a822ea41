#include "credentials/openai_image_model.h"

#include <algorithm>
#include <tuple>

namespace zorblax {

std::optional<std::string> choose_openai_image_model(const std::vector<OpenAIModelEntry>& listing) {
    const auto dalle = std::find_if(listing.begin(), listing.end(), [](const auto& m) { return m.id == "dall-e-3"; });
    if (dalle != listing.end()) return dalle->id;
    const OpenAIModelEntry* newest = nullptr;
    for (const auto& model : listing) {
        if (!model.id.starts_with("gpt-image-")) continue;
        if (!newest || std::tie(model.created, model.id) > std::tie(newest->created, newest->id)) newest = &model;
    }
    if (newest) return newest->id;
    return std::nullopt;
}

std::string no_openai_image_model_error() {
    return "No image model available: the account's model list has neither dall-e-3 nor a gpt-image model. "
           "Set OPENAI_IMAGE_MODEL (Edit > Settings) to an image model the account can use";
}

}  // namespace zorblax
