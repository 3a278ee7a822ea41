/*
 * Asks Gemini for prompts on a worker thread and, in a Zorblax run, goes on to make an image from
 * the result. The operations share one path: test that Gemini may be used, enter the busy state,
 * copy the window's choices into a request, then start the worker. Results reach the widgets as
 * calls posted through the Handoff, which drops them once the operation is cancelled or replaced.
 * A cancelled worker posts nothing more, since the cancel has already ended the operation.
 */
#include "app/image_generator_gui.h"

#include "app/gallery_controller.h"
#include "gallery/gallery_recorder.h"

#include "app/operation_runner.h"
#include "services/engine_error.h"
#include "services/image_generator.h"
#include "ui/desktop.h"

#include <QMainWindow>
#include "ui/domain_selector.h"
#include "ui/generation_panel.h"
#include "ui/prompt_panel.h"
#include "ui/style_selector.h"

namespace zorblax {

namespace {

// The argument opens the sentence, so callers pass a capitalised phrase: "Prompt enhancement"
// gives "Prompt enhancement requires Gemini API. ...".
QString gemini_not_available_text(const QString& what) {
    return what + QStringLiteral(" requires Gemini API. Please configure GEMINI_API_KEY in your .env file and restart "
                                 "the application.\n\nYou can still enter prompts manually and use Pollinations for "
                                 "image generation.");
}

}  // namespace

// Has to be asked before begin_operation(), as a refusal must not leave the window busy. The
// callers simply return on false, because the user has been told the reason here.
bool ImageGeneratorGUI::gemini_operation_may_start(const QString& what) {
    // The one refusal without a dialog: an operation is already running, and a second click is
    // ignored.
    if (is_generating()) return false;
    if (!availability_.gemini) {
        desktop_->warning(root_, QStringLiteral("Gemini Not Available"), gemini_not_available_text(what));
        return false;
    }
    // The workers dereference the engine without a further test, so a null one has to be stopped
    // here.
    if (!generator_) {
        desktop_->warning(root_, QStringLiteral("Warning"), QStringLiteral("Generator not available."));
        return false;
    }
    return true;
}

void ImageGeneratorGUI::start_prompt_worker(std::function<std::string(ImageGenerator&, const CancelFlagPtr&)> request,
                                            const QString& success_status, const QString& failure_prefix) {
    // The engine is captured by shared pointer, so it outlives the request even if the window
    // switches to another one. The texts are copied too, since the caller's references are gone by
    // the time the thread uses them.
    runner_->start_worker([this, engine = generator_, request = std::move(request), success_status,
                           failure_prefix](const Handoff& back) {
        try {
            const QString prompt = QString::fromStdString(request(*engine, back.cancel_flag()));
            back([this, prompt, success_status] { on_prompt_written(prompt, success_status); });
        } catch (const OperationCancelled&) {
            return;  // the window has already ended the operation
        } catch (const EngineError& e) {
            // An EngineError is shown in its own words; the handler for other exceptions adds the
            // prefix to say which operation failed. This handler has to stand before the one for
            // std::exception to be reached for errors derived from it.
            back([this, message = QString::fromStdString(e.what())] { on_error(message); });
        } catch (const std::exception& e) {
            back([this, message = failure_prefix + QString::fromStdString(e.what())] { on_error(message); });
        }
    });
}

void ImageGeneratorGUI::generate_random_prompt_threaded() {
    if (!gemini_operation_may_start(QStringLiteral("Random prompt generation"))) return;
    begin_operation(QStringLiteral("Random prompt"), QStringLiteral("Writing prompt..."),
                    QStringLiteral("Generating random prompt..."));
    // Read from the widgets on the window's thread and then captured by value, so the worker never
    // touches the panels to learn the domain, style or prompt type.
    const GenerationRequest picks = make_request({}, RunKind::Custom);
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
    // The prompt was trimmed first, so "   " is refused like an empty box. The busy state has not
    // begun yet, and this return has nothing to undo.
    if (base_prompt.isEmpty()) {
        desktop_->warning(root_, QStringLiteral("Warning"), QStringLiteral("Please enter a prompt to enhance."));
        return;
    }
    begin_operation(QStringLiteral("Prompt enhancement"), QStringLiteral("Enhancing prompt..."),
                    QStringLiteral("Enhancing prompt..."));
    const GenerationRequest picks = make_request(base_prompt.toStdString(), RunKind::Custom);
    start_prompt_worker(
        [picks](ImageGenerator& engine, const CancelFlagPtr& cancel) {
            return engine.enhance_prompt_with_gemini(picks.prompt, picks.picks.domain, picks.picks.style,
                                                     picks.picks.prompt_type == "positive", cancel);
        },
        QStringLiteral("Prompt enhanced successfully"), QStringLiteral("Failed to enhance prompt: "));
}

// Reached through a posted call, so it runs on the window's thread and may change widgets. It also
// ends the busy state, which is why a successful prompt worker posts nothing after it.
void ImageGeneratorGUI::on_prompt_written(const QString& prompt, const QString& status) {
    layout_->prompt_panel()->set_prompt(prompt);
    add_to_history(prompt);
    set_loading_state(false, status);
}

void ImageGeneratorGUI::zorblax_with_clear() {
    clear_prompt();
    zorblax_generation_threaded();
}

// Picks a domain and style at random, has Gemini write a prompt for them and makes the image, all
// in one worker and one busy period. The widgets follow along through posted calls as the values
// become known.
void ImageGeneratorGUI::zorblax_generation_threaded() {
    if (!gemini_operation_may_start(QStringLiteral("Zorblax generation"))) return;
    if (const QString problem = images_folder_problem(); !problem.isEmpty()) {
        desktop_->error(root_, QStringLiteral("Error"), problem);  // before Gemini is asked
        return;
    }
    begin_operation(QStringLiteral("Zorblax run"), QStringLiteral("Zorblax run..."),
                    QStringLiteral("Generating zorblax..."));
    // Worked out here because it reads the panel, but acted on only after the prompt is written: a
    // service that cannot run still leaves the user with a new prompt.
    const QString refusal = service_refusal(layout_->generation_panel()->selected_service(), false);
    GenerationRequest request = make_request({}, RunKind::Zorblax);
    // OperationRunner::begin() replaces the flag, so one taken before the run began would belong
    // to the previous operation and a cancel would not reach this request.
    request.cancel = runner_->cancel_flag();

    // The lambda is mutable because the worker fills in the domain, style and prompt on its own
    // copy of the request. It also holds the recorder, which keeps the raw pointer passed on below
    // valid for the whole call.
    runner_->start_worker([this, engine = generator_, request, refusal,
                           recorder = gallery_->recorder()](const Handoff& back) mutable {
        try {
            request.picks.domain = Pick::named(engine->random().choice(engine->catalogue().flattened_domains()));
            request.picks.style = engine->random().choice(engine->catalogue().flattened_styles());
            back([this, domain = request.picks.domain.name()] {
                layout_->domain_selector()->select_random_domain_in_tree(domain);
            });
            back([this, style = request.picks.style] { layout_->style_selector()->select_random_style_in_tree(style); });

            request.prompt = engine->get_random_prompt_from_gemini(request.picks.domain, request.picks.style,
                                                                   request.picks.prompt_type == "positive",
                                                                   request.cancel);
            const QString shown = QString::fromStdString(request.prompt);
            // Posted before the image is requested, so the prompt can be read while the image is
            // being made. Posts run in the order made, so the box is filled before the history
            // gets its entry.
            back([this, shown] { layout_->prompt_panel()->set_prompt(shown); });
            back([this, shown] { add_to_history(shown); });

            if (!refusal.isEmpty()) {
                back([this, refusal] { on_error(refusal); });
                // The posted error reports the end of the run; going on would send a request to a
                // service already known to refuse it.
                return;
            }
            generate_and_hand_over(this, *engine, request, shown, recorder.get(), back);
        } catch (const OperationCancelled&) {
            return;  // the window has already ended the operation
        } catch (const EngineError& e) {
            back([this, message = QString::fromStdString(e.what())] { on_error(message); });
        } catch (const std::exception& e) {
            back([this, message = QString::fromStdString(e.what())] {
                on_error(QStringLiteral("Failed to generate zorblax: ") + message);
            });
        }
    });
}

}  // namespace zorblax
