#include "services/image_generator.h"

namespace zorblax {

ImageGenerator::ImageGenerator(ErrorQueue* error_manager, EngineOptions options)
    : error_manager_(error_manager),
      options_(std::move(options)),
      api_config_(error_manager, options_.settings) {
    _initialize_styles_and_domains();
}

void ImageGenerator::_initialize_styles_and_domains() {
    catalogue_ = Catalogue::builtin();
}

}  // namespace zorblax
