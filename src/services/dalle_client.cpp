#include "services/image_generator.h"

#include "platform/engine_error.h"

namespace zorblax {

std::optional<std::string> ImageGenerator::generate_image_with_dalle(const std::string&) {
    throw EngineError("DALL-E 3 is not available in this version yet.");
}

}  // namespace zorblax
