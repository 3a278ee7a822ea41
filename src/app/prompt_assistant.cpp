#include "app/prompt_assistant.h"

#include "app/busy_state.h"
#include "app/generation_controller.h"
#include "app/operation_runner.h"
#include "app/session.h"
#include "app/window_layout.h"
#include "services/engine_error.h"
#include "services/image_generator.h"
#include "ui/desktop.h"
#include "ui/prompt_history.h"
#include "ui/prompt_panel.h"

#include <QMainWindow>

namespace zorblax {

PromptAssistant::PromptAssistant(FeatureContext context, QObject* parent) : QObject(parent), context_(context) {}

void PromptAssistant::clear_prompt() { context_.layout.prompt_panel()->set_prompt(QString()); }

void PromptAssistant::on_error(const QString& message) {
    context_.desktop.error(context_.layout.root(), QStringLiteral("Error"), message);
    context_.busy.set_loading_state(false, QStringLiteral("Ready"));
}

void PromptAssistant::start_prompt_worker(std::function<std::string(ImageGenerator&, const CancelFlagPtr&)> request,
                                          const QString& success_status, const QString& failure_prefix) {
    context_.runner.start_worker([this, engine = context_.session.engine(), request = std::move(request),
                                  success_status, failure_prefix](const Handoff& back) {
        try {
            const QString prompt = QString::fromStdString(request(*engine, back.cancel_flag()));
            back([this, prompt, success_status] { on_prompt_written(prompt, success_status); });
        } catch (const OperationCancelled&) {
            return;  // the window has already ended the operation
        } catch (const EngineError& e) {
            back([this, message = QString::fromStdString(e.what())] { on_error(message); });
        } catch (const std::exception& e) {
            back([this, message = failure_prefix + QString::fromStdString(e.what())] { on_error(message); });
        }
    });
}

void PromptAssistant::generate_random_prompt_threaded() {
    if (!gemini_operation_may_start(context_, QStringLiteral("Random prompt generation"))) return;
    context_.busy.begin_operation(QStringLiteral("Random prompt"), QStringLiteral("Writing prompt..."),
                                  QStringLiteral("Generating random prompt..."));
    const GenerationRequest picks = make_request(context_.layout, {}, "custom");
    start_prompt_worker(
        [picks](ImageGenerator& engine, const CancelFlagPtr& cancel) {
            return engine.get_random_prompt_from_gemini(picks.picks.domain, picks.picks.style,
                                                        picks.picks.prompt_type == "positive", cancel);
        },
        QStringLiteral("Random prompt generated successfully"), QStringLiteral("Failed to generate prompt: "));
}

void PromptAssistant::generate_prompt_threaded() {
    if (!gemini_operation_may_start(context_, QStringLiteral("Prompt enhancement"))) return;
    const QString base_prompt = context_.layout.prompt_panel()->prompt().trimmed();
    if (base_prompt.isEmpty()) {
        context_.desktop.warning(context_.layout.root(), QStringLiteral("Warning"),
                                 QStringLiteral("Please enter a prompt to enhance."));
        return;
    }
    context_.busy.begin_operation(QStringLiteral("Prompt enhancement"), QStringLiteral("Enhancing prompt..."),
                                  QStringLiteral("Enhancing prompt..."));
    const GenerationRequest picks = make_request(context_.layout, base_prompt.toStdString(), "custom");
    start_prompt_worker(
        [picks](ImageGenerator& engine, const CancelFlagPtr& cancel) {
            return engine.enhance_prompt_with_gemini(picks.prompt, picks.picks.domain, picks.picks.style,
                                                     picks.picks.prompt_type == "positive", cancel);
        },
        QStringLiteral("Prompt enhanced successfully"), QStringLiteral("Failed to enhance prompt: "));
}

void PromptAssistant::on_prompt_written(const QString& prompt, const QString& status) {
    context_.layout.prompt_panel()->set_prompt(prompt);
    context_.layout.prompt_history()->add_to_history(prompt);
    context_.busy.set_loading_state(false, status);
}

}  // namespace zorblax
