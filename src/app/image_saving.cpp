#include "app/image_generator_gui.h"

#include "ui/desktop.h"
#include "ui/prompt_history.h"
#include "ui/prompt_panel.h"

#include <QLabel>
#include <QTextEdit>

namespace zorblax {

void ImageGeneratorGUI::save_image() {}

void ImageGeneratorGUI::copy_current_prompt() {
    desktop_->set_clipboard_text(prompt_text()->toPlainText().trimmed());
}

void ImageGeneratorGUI::add_to_history(const QString& prompt) { prompt_history_->add_to_history(prompt); }

void ImageGeneratorGUI::load_from_history(const QString& prompt) {
    prompt_text()->setPlainText(prompt);
    update_word_count();
    status_label_->setText(QStringLiteral("Prompt loaded from history"));
}

void ImageGeneratorGUI::clear_history() { prompt_history_->clear_history(); }

}  // namespace zorblax
