/*
 * Fills the prompt box with text from Gemini, written either from the picked domain and style or
 * from what the user typed. Both entry points test that a Gemini operation may start, enter the
 * busy state, copy the window's choices and hand a request to start_prompt_worker(). The outcome
 * comes back as a new prompt, an error dialog or a quiet return to idle, and all three end the
 * busy state.
 */
#include "app/prompt_assistant.h"

#include "app/busy_state.h"
#include "app/generation_controller.h"
#include "app/session.h"
#include "app/window_layout.h"
#include "base/task_runner.h"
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
    // The first function runs without access to this object: it holds its own shared pointer to
    // the engine, so an engine replaced in the session meanwhile stays alive until the request
    // returns. Widgets are touched only in the second function.
    context_.runner.run_operation(
        [engine = context_.session.engine(), request = std::move(request)](const TaskContext& back) {
            return QString::fromStdString(request(*engine, back.cancel_flag()));
        },
        [this, success_status, failure_prefix](const TaskOutcome<QString>& outcome) {
            if (outcome.ok()) {
                on_prompt_written(outcome.value(), success_status);
            } else if (const TaskError* error = outcome.error()) {
                on_error(failure_text(*error, failure_prefix));
            } else {
                // Neither a value nor an error, so there is nothing to tell the user, but the busy
                // state still has to end or the window would stay locked in it.
                context_.busy.set_loading_state(false);
            }
        });
}

void PromptAssistant::generate_random_prompt_threaded() {
    if (!gemini_operation_may_start(context_, QStringLiteral("Random prompt generation"))) return;
    context_.busy.begin_operation(QStringLiteral("Random prompt"), QStringLiteral("Writing prompt..."),
                                  QStringLiteral("Generating random prompt..."));
    // The choices are copied before the worker starts, so later changes in the window do not alter
    // the running request. The prompt stays empty because this request uses only the picks.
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
    // Tested after trimming, so a prompt of blanks counts as empty, and before begin_operation(),
    // so this return leaves no busy state behind.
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
            // The prompt type is passed as a yes or no: "positive" gives true and any other text
            // gives false.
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
