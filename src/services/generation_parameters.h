#pragma once

#include "imageio/image_metadata.h"
#include "services/generation.h"

#include <string>

namespace zorblax {

/** The parameters text of a generated image: the prompt as sent, the service, model,
 *  seed and size, the picks, the kind of run and this app. No key or token. */
ImageParameters generation_parameters(const SavedImage& saved, const GenerationRequest& request);

/** The saver's metadata writer: puts generation_parameters into the encoded file. */
void write_generation_parameters(std::string& encoded_file, const SavedImage& saved,
                                 const GenerationRequest& request);

}  // namespace zorblax
