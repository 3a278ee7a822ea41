/*
 * Answers a prompt-only Stable Diffusion XL call by throwing EngineError, without contacting any
 * service.
 */
#include "services/image_generator.h"

#include "platform/engine_error.h"

namespace zorblax {

QImage ImageGenerator::generate_image_with_huggingface(const std::string&) {
    throw EngineError("Stable Diffusion XL is not available in this version yet.");
}

}  // namespace zorblax
