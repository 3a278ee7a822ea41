#include "app/image_generator_gui.h"

#include "app/gallery_controller.h"
#include "gallery/gallery_recorder.h"

#include "platform/engine_error.h"
#include "services/image_generator.h"
#include "ui/desktop.h"

#include <QMainWindow>
#include "ui/domain_selector.h"
#include "ui/generation_panel.h"
#include "ui/prompt_panel.h"
#include "ui/style_selector.h"

namespace zorblax {

namespace {

QString gemini_not_available_text(const QString& what) {
    return what + QStringLiteral(" requires Gemini API. Please configure GEMINI_API_KEY in your .env file and restart "
                                 "the application.\n\nYou can still enter prompts manually and use Pollinations for "
                                 "image generation.");
}

}  // namespace

bool ImageGeneratorGUI::gemini_operation_may_start(const QString& what) {
    if (is_generating()) return false;
    if (!availability_.gemini) {
        desktop_->warning(root_, QStringLiteral("Gemini Not Available"), gemini_not_available_text(what));
        return false;
    }
    if (!generator_) {
        desktop_->warning(root_, QStringLiteral("Warning"), QStringLiteral("Generator not available."));
        return false;
    }
    return true;
}

void ImageGeneratorGUI::start_prompt_worker(std::function<std::string(ImageGenerator&, const CancelFlagPtr&)> request,
                                            const QString& success_status, const QString& failure_prefix) {
    runner_->run_operation(
        [engine = generator_, request = std::move(request)](const TaskContext& back) {
            return QString::fromStdString(request(*engine, back.cancel_flag()));
        },
        [this, success_status, failure_prefix](const TaskOutcome<QString>& outcome) {
            if (outcome.ok()) {
                on_prompt_written(outcome.value(), success_status);
            } else if (const TaskError* error = outcome.error()) {
                on_error(failure_text(*error, failure_prefix));
            } else {
                set_loading_state(false);
            }
        });
}

void ImageGeneratorGUI::generate_random_prompt_threaded() {
    if (!gemini_operation_may_start(QStringLiteral("Random prompt generation"))) return;
    begin_operation(QStringLiteral("Random prompt"), QStringLiteral("Writing prompt..."),
                    QStringLiteral("Generating random prompt..."));
    const GenerationRequest picks = make_request({}, "custom");
    start_prompt_worker(
        [picks](ImageGenerator& engine, const CancelFlagPtr& cancel) {
            return engine.get_random_prompt_from_gemini(picks.picks.domain, picks.picks.style,
                                                        picks.picks.prompt_type == "positive", cancel);
        },
        QStringLiteral("Random prompt generated successfully"), QStringLiteral("Failed to generate prompt: "));
}

void ImageGeneratorGUI::generate_prompt_threaded() {
    if (!gemini_operation_may_start(QStringLiteral("Prompt enhancement"))) return;
    const QString base_prompt = layout_->prompt_panel()->prompt().trimmed();
    if (base_prompt.isEmpty()) {
        desktop_->warning(root_, QStringLiteral("Warning"), QStringLiteral("Please enter a prompt to enhance."));
        return;
    }
    begin_operation(QStringLiteral("Prompt enhancement"), QStringLiteral("Enhancing prompt..."),
                    QStringLiteral("Enhancing prompt..."));
    const GenerationRequest picks = make_request(base_prompt.toStdString(), "custom");
    start_prompt_worker(
        [picks](ImageGenerator& engine, const CancelFlagPtr& cancel) {
            return engine.enhance_prompt_with_gemini(picks.prompt, picks.picks.domain, picks.picks.style,
                                                     picks.picks.prompt_type == "positive", cancel);
        },
        QStringLiteral("Prompt enhanced successfully"), QStringLiteral("Failed to enhance prompt: "));
}

void ImageGeneratorGUI::on_prompt_written(const QString& prompt, const QString& status) {
    layout_->prompt_panel()->set_prompt(prompt);
    add_to_history(prompt);
    set_loading_state(false, status);
}

void ImageGeneratorGUI::zorblax_with_clear() {
    clear_prompt();
    zorblax_generation_threaded();
}

void ImageGeneratorGUI::zorblax_generation_threaded() {
    if (!gemini_operation_may_start(QStringLiteral("Zorblax generation"))) return;
    if (const QString problem = images_folder_problem(); !problem.isEmpty()) {
        desktop_->error(root_, QStringLiteral("Error"), problem);  // before Gemini is asked
        return;
    }
    begin_operation(QStringLiteral("Zorblax run"), QStringLiteral("Zorblax run..."),
                    QStringLiteral("Generating zorblax..."));
    const QString refusal = service_refusal(layout_->generation_panel()->selected_service(), false);
    GenerationRequest request = make_request({}, "zorblax");
    request.cancel = runner_->cancel_flag();

    runner_->run_operation(
        [this, engine = generator_, request, refusal = !refusal.isEmpty(),
         recorder = gallery_->recorder()](const TaskContext& back) mutable {
            // `this` is used only in the calls handed back, which are dropped once the
            // window is gone.
            request.picks.domain = engine->random().choice(engine->catalogue().flattened_domains());
            request.picks.style = engine->random().choice(engine->catalogue().flattened_styles());
            back([this, domain = request.picks.domain] {
                layout_->domain_selector()->select_random_domain_in_tree(domain);
            });
            back([this, style = request.picks.style] { layout_->style_selector()->select_random_style_in_tree(style); });

            request.prompt = engine->get_random_prompt_from_gemini(request.picks.domain, request.picks.style,
                                                                   request.picks.prompt_type == "positive",
                                                                   request.cancel);
            const QString shown = QString::fromStdString(request.prompt);
            back([this, shown] { layout_->prompt_panel()->set_prompt(shown); });
            back([this, shown] { add_to_history(shown); });

            // The prompt as shown, and the image unless the service was refused.
            std::pair<QString, std::optional<Generated>> written{shown, std::nullopt};
            if (!refusal) written.second = generate_and_record(*engine, request, recorder.get());
            return written;
        },
        [this, refusal](const TaskOutcome<std::pair<QString, std::optional<Generated>>>& outcome) {
            if (outcome.ok() && outcome.value().second) {
                show_generated(*outcome.value().second, outcome.value().first);
            } else if (outcome.ok()) {
                on_error(refusal);
            } else if (const TaskError* error = outcome.error()) {
                on_error(failure_text(*error, QStringLiteral("Failed to generate zorblax: ")));
            } else {
                set_loading_state(false);
            }
        });
}

}  // namespace zorblax
