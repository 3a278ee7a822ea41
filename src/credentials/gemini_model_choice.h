#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zorblax {

/** Of the models that can write content (names without "models/", in listing order),
 *  the stable text ones: no image, audio, live, embedding or speech model, and no
 *  preview or experimental one. */
std::vector<std::string> stable_text_models(const std::vector<std::string>& content_models);

/** The newest stable "gemini-X.Y-flash" among them (a plain name before a numbered
 *  snapshot of the same version), or nothing. */
std::optional<std::string> newest_stable_flash(const std::vector<std::string>& content_models);

/** The newest stable image model among them, or nothing: the "gemini-nano-banana-X.Y"
 *  family first (today's general image model), by version; else the newest older
 *  "gemini-X.Y-...-image" name. A plain name goes before a numbered snapshot of the
 *  same version; preview and experimental models are passed over. */
std::optional<std::string> newest_image_model(const std::vector<std::string>& content_models);

/** The line naming the models the listing offers ("Models this key offers: ..."), or
 *  "" when it offers none. */
std::string offered_models_line(const std::vector<std::string>& content_models);

}  // namespace zorblax
