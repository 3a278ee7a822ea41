#include "app/image_generator_gui.h"

#include "ui/prompt_history.h"

#include <QLabel>
#include <QTextEdit>

namespace zorblax {

void ImageGeneratorGUI::add_to_history(const QString& prompt) { prompt_history_->add_to_history(prompt); }

void ImageGeneratorGUI::load_from_history(const QString& prompt) {
    prompt_text()->setPlainText(prompt);
    update_word_count();
    status_label_->setText(QStringLiteral("Prompt loaded from history"));
}

void ImageGeneratorGUI::clear_history() {
    // The panel's history_cleared signal sets the status, for this call and for its own button alike.
    prompt_history_->clear_history();
}

}  // namespace zorblax
