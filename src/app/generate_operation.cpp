#include "app/image_generator_gui.h"

#include "app/service_choice.h"
#include "platform/console_log.h"
#include "platform/engine_error.h"
#include "services/image_generator.h"
#include "ui/desktop.h"
#include "ui/domain_selector.h"
#include "ui/generation_panel.h"
#include "ui/image_viewer.h"
#include "ui/prompt_history.h"
#include "ui/prompt_panel.h"
#include "ui/style_selector.h"

#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>

#include <atomic>
#include <cxxabi.h>
#include <thread>
#include <typeinfo>

namespace zorblax {
namespace {

std::atomic<int> g_running_workers{0};

std::string type_name(const std::exception& e) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : typeid(e).name();
    std::free(demangled);
    return name;
}

}  // namespace

bool worker_running() { return g_running_workers.load() > 0; }

void ImageGeneratorGUI::start_worker(std::function<void()> work) {
    ++g_running_workers;
    std::thread([work = std::move(work)] {
        work();
        --g_running_workers;
    }).detach();
}

QString ImageGeneratorGUI::prompt_box_text() const { return prompt_text()->toPlainText(); }

void ImageGeneratorGUI::update_word_count() { prompt_panel_->update_word_count(); }

void ImageGeneratorGUI::clear_prompt() {
    prompt_text()->clear();
    update_word_count();
}

void ImageGeneratorGUI::update_service_combo_availability() {
    QComboBox* combo = service_combo();
    const QString current = combo->currentText();
    const QStringList labels = service_choice::service_labels(dalle_permanently_available_, hf_permanently_available_);
    combo->clear();
    combo->addItems(labels);
    const int index = labels.indexOf(current);
    combo->setCurrentIndex(index >= 0 ? index : 0);
}

void ImageGeneratorGUI::set_domain_frame_state(bool enabled) {
    domain_selector_->set_frame_state(enabled);
    style_selector_->set_frame_state(enabled);
}

void ImageGeneratorGUI::set_loading_state(bool loading, const QString& message) {
    is_generating_ = loading;
    const bool gemini_usable = !loading && gemini_permanently_available_;
    generation_panel_->generate_btn()->setEnabled(!loading);
    for (QPushButton* b : {prompt_panel_->random_prompt_btn(), prompt_panel_->generate_prompt_btn(),
                           generation_panel_->zorblax_btn()}) {
        b->setEnabled(gemini_usable);
    }
    set_domain_frame_state(gemini_usable);
    show_progress(loading ? QStringLiteral("Working...") : QString(), loading);
    status_label_->setText(message.isEmpty() ? QStringLiteral("Ready") : message);
}

ImageGeneratorGUI::ServiceResolution ImageGeneratorGUI::resolve_service(const QString& label) const {
    if (label.contains(QStringLiteral("UNAVAILABLE"))) {
        if (label.contains(QStringLiteral("DALL-E"))) return {{}, service_choice::dalle_unavailable_message()};
        if (label.contains(QStringLiteral("Stable Diffusion"))) {
            QString error = validation_status_ ? QString::fromStdString(validation_status_->huggingface.error) : QString();
            if (error.isEmpty()) error = QStringLiteral("Unknown error");
            return {{}, service_choice::stable_diffusion_unavailable_message(error)};
        }
    }
    return {service_choice::service_key_for_label(label), {}};
}

void ImageGeneratorGUI::generate_image_threaded() {
    if (is_generating_) return;
    const QString prompt = prompt_box_text().trimmed();
    if (prompt.isEmpty()) {
        desktop_->warning(root_, QStringLiteral("Warning"), QStringLiteral("Please enter a prompt first"));
        return;
    }
    if (!generator_) {
        desktop_->error(root_, QStringLiteral("Error"),
                        QStringLiteral("Image generator not available. Please restart the application."));
        return;
    }
    const auto [service, refusal] = resolve_service(service_combo()->currentText());
    const std::string file_format = format_combo()->currentText().toLower().toStdString();
    if (!refusal.isEmpty()) {
        on_error(refusal);
        return;
    }
    if (service == "dalle" && !generator_->api_config().dalle_available()) {
        on_error(service_choice::dalle_unavailable_message());
        return;
    }
    if (service == "huggingface" && generator_->api_config().hf_token().empty()) {
        QString error = validation_status_ ? QString::fromStdString(validation_status_->huggingface.error) : QString();
        if (error.isEmpty()) error = QStringLiteral("Token not found");
        on_error(error.toLower().contains(QStringLiteral("not found"))
                     ? service_choice::stable_diffusion_unavailable_message(error)
                     : service_choice::stable_diffusion_error_message(error));
        return;
    }

    set_loading_state(true, QStringLiteral("Generating image with %1...").arg(QString::fromStdString(service).toUpper()));
    start_worker([engine = generator_, post = post_, prompt = prompt.toStdString(), service, file_format, this] {
        try {
            const auto image = engine->generate_complete_image(prompt, "custom", service, file_format);
            if (image) {
                (*post)([this, image = *image, prompt] { on_image_generated(image, QString::fromStdString(prompt)); });
            } else {
                (*post)([this] { on_error(QStringLiteral("Failed to generate image - no image returned")); });
            }
        } catch (const EngineError& e) {
            (*post)([this, message = QString::fromStdString(e.what())] { on_error(message); });
        } catch (const std::exception& e) {
            log_line("Full error: " + type_name(e) + ": " + e.what());
            (*post)([this, message = QString::fromStdString(e.what())] {
                on_error(QStringLiteral("Unexpected error during image generation: ") + message);
            });
        }
        (*post)([this] { set_loading_state(false, QStringLiteral("Ready")); });
    });
}

void ImageGeneratorGUI::on_image_generated(const QImage& image, const QString& prompt) {
    current_image_ = image;
    image_viewer_->display_image(image);
    image_viewer_->enable_image_controls(true);
    add_to_history(prompt);
    notebook_->setCurrentIndex(0);
    set_loading_state(false, QStringLiteral("Image generated successfully"));
}

void ImageGeneratorGUI::on_error(const QString& message) {
    desktop_->error(root_, QStringLiteral("Error"), message);
    set_loading_state(false, QStringLiteral("Ready"));
}

}  // namespace zorblax
