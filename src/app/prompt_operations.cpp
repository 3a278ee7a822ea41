#include "app/image_generator_gui.h"

#include "ui/domain_selector.h"
#include "ui/style_selector.h"

namespace zorblax {

void ImageGeneratorGUI::generate_random_prompt_threaded() {}

void ImageGeneratorGUI::on_prompt_generated(const QString&) {}

void ImageGeneratorGUI::generate_prompt_threaded() {}

void ImageGeneratorGUI::on_prompt_enhanced(const QString&) {}

void ImageGeneratorGUI::zorblax_with_clear() {
    clear_prompt();
    zorblax_generation_threaded();
}

void ImageGeneratorGUI::zorblax_generation_threaded() {}

void ImageGeneratorGUI::select_random_domain_in_tree(const std::string& domain) {
    domain_selector_->select_random_domain_in_tree(domain);
}

void ImageGeneratorGUI::select_random_style_in_tree(const std::string& style) {
    style_selector_->select_random_style_in_tree(style);
}

}  // namespace zorblax
