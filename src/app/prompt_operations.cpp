#include "app/image_generator_gui.h"

#include "app/service_choice.h"
#include "platform/engine_error.h"
#include "services/image_generator.h"
#include "ui/desktop.h"
#include "ui/domain_selector.h"
#include "ui/generation_panel.h"
#include "ui/prompt_panel.h"
#include "ui/style_selector.h"

#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QTextEdit>

namespace zorblax {
namespace {

QString gemini_not_available_text(const QString& first_line) {
    return first_line + QStringLiteral(
                            "\n\nYou can still enter prompts manually and use Pollinations for image generation.");
}

}  // namespace

bool ImageGeneratorGUI::gemini_operation_may_start(const QString& unavailable_first_line) {
    if (is_generating_) return false;
    if (!gemini_permanently_available_) {
        desktop_->warning(root_, QStringLiteral("Gemini Not Available"),
                          gemini_not_available_text(unavailable_first_line));
        return false;
    }
    if (!generator_) {
        desktop_->warning(root_, QStringLiteral("Warning"), QStringLiteral("Generator not available."));
        return false;
    }
    return true;
}

void ImageGeneratorGUI::start_prompt_worker(std::function<std::string(ImageGenerator&)> request,
                                            void (ImageGeneratorGUI::*on_success)(const QString&),
                                            const QString& failure_prefix) {
    start_worker([this, engine = generator_, post = post_, request = std::move(request), on_success, failure_prefix] {
        try {
            const QString prompt = QString::fromStdString(request(*engine));
            (*post)([this, on_success, prompt] { (this->*on_success)(prompt); });
        } catch (const EngineError& e) {
            (*post)([this, message = QString::fromStdString(e.what())] { on_error(message); });
        } catch (const std::exception& e) {
            (*post)([this, message = failure_prefix + QString::fromStdString(e.what())] { on_error(message); });
        }
    });
}

void ImageGeneratorGUI::generate_random_prompt_threaded() {
    if (!gemini_operation_may_start(QStringLiteral("Random prompt generation requires Gemini API. Please configure "
                                                   "GEMINI_API_KEY in your .env file and restart the application."))) {
        return;
    }
    set_loading_state(true, QStringLiteral("Generating random prompt..."));
    const std::string domain = domain_selector_->get_current_domain_robust();
    const std::string style = style_selector_->get_current_style_robust();
    const bool positive_only = prompt_panel_->positive_prompts_only();
    start_prompt_worker(
        [domain, style, positive_only](ImageGenerator& engine) {
            return engine.get_random_prompt_from_gemini(domain, style, positive_only);
        },
        &ImageGeneratorGUI::on_prompt_generated, QStringLiteral("Failed to generate prompt: "));
}

void ImageGeneratorGUI::on_prompt_generated(const QString& prompt) {
    prompt_text()->setPlainText(prompt);
    add_to_history(prompt);
    update_word_count();
    set_loading_state(false, QStringLiteral("Random prompt generated successfully"));
}

void ImageGeneratorGUI::generate_prompt_threaded() {
    if (!gemini_operation_may_start(QStringLiteral("Prompt enhancement requires Gemini API. Please configure "
                                                   "GEMINI_API_KEY in your .env file and restart the application."))) {
        return;
    }
    const QString base_prompt = prompt_box_text().trimmed();
    if (base_prompt.isEmpty()) {
        desktop_->warning(root_, QStringLiteral("Warning"), QStringLiteral("Please enter a prompt to enhance."));
        return;
    }
    set_loading_state(true, QStringLiteral("Enhancing prompt..."));
    const std::string domain = domain_selector_->get_current_domain_robust();
    const std::string style = style_selector_->get_current_style_robust();
    const bool positive_only = prompt_panel_->positive_prompts_only();
    start_prompt_worker(
        [base = base_prompt.toStdString(), domain, style, positive_only](ImageGenerator& engine) {
            return engine.enhance_prompt_with_gemini(base, domain, style, positive_only);
        },
        &ImageGeneratorGUI::on_prompt_enhanced, QStringLiteral("Failed to enhance prompt: "));
}

void ImageGeneratorGUI::on_prompt_enhanced(const QString& prompt) {
    prompt_text()->setPlainText(prompt);
    add_to_history(prompt);
    update_word_count();
    set_loading_state(false, QStringLiteral("Prompt enhanced successfully"));
}

void ImageGeneratorGUI::zorblax_with_clear() {
    clear_prompt();
    zorblax_generation_threaded();
}

void ImageGeneratorGUI::zorblax_generation_threaded() {
    if (!gemini_operation_may_start(QStringLiteral("Zorblax generation requires Gemini API. Please configure "
                                                   "GEMINI_API_KEY in your .env file and restart the application."))) {
        return;
    }
    set_loading_state(true, QStringLiteral("Generating zorblax..."));
    const bool positive_only = prompt_panel_->positive_prompts_only();
    const auto choice = resolve_service(service_combo()->currentText());
    const std::string file_format = format_combo()->currentText().toLower().toStdString();

    start_worker([this, engine = generator_, post = post_, positive_only, choice, file_format] {
        try {
            const auto domains = engine->catalogue().flattened_domains();
            const auto styles = engine->catalogue().flattened_styles();
            const std::string domain = engine->random().choice(domains);
            const std::string style = engine->random().choice(styles);
            (*post)([this, domain] { select_random_domain_in_tree(domain); });
            (*post)([this, style] { select_random_style_in_tree(style); });

            const std::string prompt = engine->get_random_prompt_from_gemini(domain, style, positive_only);
            const QString shown = QString::fromStdString(prompt);
            (*post)([this, shown] { prompt_text()->setPlainText(shown); });
            (*post)([this, shown] { add_to_history(shown); });
            (*post)([this] { update_word_count(); });

            if (!choice.refusal.isEmpty()) {
                (*post)([this, message = choice.refusal] { on_error(message); });
                return;
            }
            const auto image = engine->generate_complete_image(prompt, "zorblax", choice.service, file_format);
            if (image) {
                (*post)([this, image = *image, shown] { on_image_generated(image, shown); });
            } else {
                (*post)([this] { on_error(QStringLiteral("Failed to generate zorblax image (check console for details)")); });
            }
        } catch (const EngineError& e) {
            (*post)([this, message = QString::fromStdString(e.what())] { on_error(message); });
        } catch (const std::exception& e) {
            (*post)([this, message = QString::fromStdString(e.what())] {
                on_error(QStringLiteral("Failed to generate zorblax: ") + message);
            });
        }
    });
}

void ImageGeneratorGUI::select_random_domain_in_tree(const std::string& domain) {
    domain_selector_->select_random_domain_in_tree(domain);
}

void ImageGeneratorGUI::select_random_style_in_tree(const std::string& style) {
    style_selector_->select_random_style_in_tree(style);
}

}  // namespace zorblax
