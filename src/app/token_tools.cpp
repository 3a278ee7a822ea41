#include "app/image_generator_gui.h"

#include "ui/service_indicators.h"

namespace zorblax {

void ImageGeneratorGUI::update_service_status_display() {
    if (!validation_status_) return;
    service_indicators_->update_service_status_display(*validation_status_);
}

void ImageGeneratorGUI::show_hf_status_menu(const QPoint&) {}

void ImageGeneratorGUI::refresh_hf_token_status() {}

void ImageGeneratorGUI::debug_hf_token_validation() {}

void ImageGeneratorGUI::test_hf_token_with_generation() {}

}  // namespace zorblax
