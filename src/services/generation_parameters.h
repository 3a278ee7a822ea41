#pragma once

#include "imageio/image_metadata.h"
#include "services/generation.h"

#include <string>

namespace zorblax {

/** The story of a generated image, the one its file, its gallery row and the window
 *  are given: the prompt as sent, the service, model, seed and size, the options, the
 *  picks that shaped the prompt, the kind of run, the service's rewrite and own data,
 *  and this app. No key or token. */
ImageStory generation_story(const SavedImage& saved, const GenerationRequest& request);

/** The saver's metadata writer: puts the saved image's story into the encoded file. */
void write_generation_parameters(std::string& encoded_file, const SavedImage& saved,
                                 const GenerationRequest& request);

}  // namespace zorblax
