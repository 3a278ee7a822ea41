#pragma once

#include "services/generation.h"

#include <stdexcept>

namespace zorblax {

class ImageGenerator;

/** The service sent something that is not an image. */
struct NoImageReturned : std::runtime_error {
    NoImageReturned() : std::runtime_error("no image returned") {}
};

/** The engine's generation for one request, on the calling worker; throws
 *  EngineError, NoImageReturned or OperationCancelled. */
SavedImage run_generation(ImageGenerator& engine, const GenerationRequest& request);

}  // namespace zorblax
