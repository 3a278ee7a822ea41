/*
 * Takes a generation from the window's picks to a worker and brings its images back on show. The
 * window's thread runs the checks and copies the picks into a GenerationRequest; the worker
 * generates, saves, records and lays out the images; the finishing callback shows them or reports
 * why there are none. A prompt run and a Zorblax run share this path and differ in where the
 * prompt comes from and in what a refused service stops. The images of a click of several stay in
 * click_, whose order matches the strip, and CurrentImage's change signal moves the strip's mark.
 */
#include "app/generation_controller.h"

#include "app/busy_state.h"
#include "app/gallery_controller.h"
#include "credentials/credential_registry.h"
#include "app/session.h"
#include "app/window_layout.h"
#include "gallery/gallery_recorder.h"
#include "base/console_log.h"
#include "services/engine_error.h"
#include "imageio/images_folder.h"
#include "render/lanczos.h"
#include "base/task_runner.h"
#include "services/image_generator.h"
#include "services/image_sources.h"
#include "ui/current_image.h"
#include "ui/desktop.h"
#include "ui/domain_selector.h"
#include "ui/generation_panel.h"
#include "ui/image_strip.h"
#include "ui/image_viewer.h"
#include "ui/prompt_history.h"
#include "ui/prompt_panel.h"
#include "ui/style_selector.h"

#include <QMainWindow>

namespace zorblax {
namespace {

/** How the service is named in the busy status ("Generating image with DALLE..."). */
QString status_name(ServiceId id) { return QString::fromStdString(std::string(id.key())).toUpper(); }

/** "Waiting for Pollinations: 12 s (queue full)", "Waiting for DALL-E 3 (2 requests at
 *  a time)"; empty once the wait is over. */
QString service_wait_text(const ServiceWait& wait) {
    if (wait.reason.empty()) return {};
    const ServiceDescription* service = find_service(wait.service);
    // A service that is not registered still gets a name, its key in capitals.
    const QString name = service ? QString::fromUtf8(service->name) : status_name(wait.service);
    const QString reason = QString::fromStdString(wait.reason);
    if (!wait.remaining) return QStringLiteral("Waiting for %1 (%2)").arg(name, reason);
    return QStringLiteral("Waiting for %1: %2 s (%3)").arg(name).arg(wait.remaining->count()).arg(reason);
}

/** Shows the request's waits for its service in the window's status, from the worker. */
void report_waits(GenerationRequest& request, const TaskContext& back, BusyState* busy) {
    // The text is built at once and handed over by value, because `wait` is a reference that may
    // be gone when the window's thread runs the call. The busy state is touched only inside that
    // call.
    request.on_wait = [back, busy](const ServiceWait& wait) {
        back([busy, text = service_wait_text(wait)] { busy->show_service_wait(text); });
    };
}

/** The story the saver wrote into the image's file; none when it wrote none. */
std::optional<ImageStory> story_of(const SavedImage& saved) {
    // An empty prompt stands for no story at all, so a seed in such a story is dropped with it and
    // take_seed_of_image_on_show finds none.
    if (saved.story.prompt.empty()) return std::nullopt;
    return saved.story;
}

}  // namespace

QString hf_model_warning(const Session& session) {
    if (!session.engine()) return {};
    const ModelServingResult serving = session.engine()->api_config().hf_model_serving();
    // Any verdict other than NotServed gives an empty text, so a warning appears only when the
    // check has said no.
    return serving.serving == ModelServing::NotServed ? QString::fromStdString(serving.message) : QString();
}

// Reads the panels, so it belongs on the window's thread. Both runs call it before the worker
// starts, and the worker then uses its own copy of the request.
GenerationRequest make_request(const WindowLayout& layout, const std::string& prompt, const std::string& image_type) {
    GenerationRequest request;
    request.prompt = prompt;
    request.service = layout.generation_panel()->selected_service().id;
    request.file_format = layout.generation_panel()->file_format();
    request.image_type = image_type;
    request.picks.domain = layout.domain_selector()->get_current_domain_robust();
    request.picks.style = layout.style_selector()->get_current_style_robust();
    request.picks.prompt_type = layout.prompt_panel()->prompt_type();
    // The match is on the exact text: "zorblax" sets the flag, "custom" leaves it false.
    request.picks.zorblax_run = image_type == "zorblax";
    request.options = layout.generation_panel()->image_options();
    return request;
}

GenerationController::GenerationController(FeatureContext context, CurrentImage& current_image,
                                           GalleryController& gallery, QObject* parent)
    : QObject(parent), context_(context), current_image_(current_image), gallery_(gallery) {
    connect(context_.layout.generation_panel(), &GenerationPanel::seed_from_image_requested, this,
            &GenerationController::take_seed_of_image_on_show);
    connect(context_.layout.image_strip(), &ImageStrip::chosen, this, &GenerationController::show_click_image);
    // The mark follows the current image itself rather than clicks on the strip, so an image put
    // on show from elsewhere updates it too.
    connect(&current_image_, &CurrentImage::changed, this, &GenerationController::follow_image_on_show);
}

void GenerationController::take_seed_of_image_on_show() {
    std::optional<std::int64_t> seed;
    // Two things can be absent here, the story and the seed within it; either way `seed` stays
    // empty and the status says so.
    if (current_image_.story()) seed = current_image_.story()->seed;
    if (!seed) {
        context_.layout.set_status(QStringLiteral("The image on show has no known seed"));
    } else if (context_.layout.generation_panel()->restore_options({}, seed, {}, {}).isEmpty()) {
        context_.layout.set_status(
            QStringLiteral("Seed %1 not taken: the chosen service takes no seed, or it is out of range").arg(*seed));
    } else {
        context_.layout.set_status(QStringLiteral("Seed %1 taken from the image on show").arg(*seed));
    }
}

void GenerationController::update_service_combo_availability() {
    GenerationPanel* panel = context_.layout.generation_panel();
    panel->set_service_availability([this](KeyedService credential) { return context_.session.available(credential); });
    // Without an engine there are no settings to name a model from, so the entries keep the model
    // they had.
    if (const auto& engine = context_.session.engine()) {
        for (const ServiceDescription& service : registered_services()) {
            panel->set_service_model(service.id, service_model(service.id, {engine->settings(), engine->api_config()}));
        }
    }
    // A model the inference endpoint does not serve fails every request: say so on the entry.
    const QString warning = hf_model_warning(context_.session);
    // So does a key whose model is about to go.
    for (const ServiceDescription& service : registered_services()) {
        const CredentialEntry* credential = find_credential(service.credential);
        // A service without a credential entry has no key to report on, and its tooltip is left
        // alone.
        if (!credential) continue;
        QStringList lines;
        if (const ServiceStatus* status = context_.session.status(credential->id); status && !status->warning.empty()) {
            lines << QString::fromStdString(status->warning);
        }
        if (service.credential == KeyedService::HuggingFace && !warning.isEmpty()) lines << warning;
        // Set even when there are no lines: the joined text is then empty and clears a warning
        // left by an earlier check.
        panel->set_service_tooltip(service.id, lines.join(QLatin1Char('\n')));
    }
}

QString GenerationController::images_folder_problem() const {
    // Without an engine there is no output folder to ask about. Empty therefore does not prove
    // that a run can start; generate_image_threaded tests the engine before it calls this.
    if (!context_.session.engine()) return {};
    return QString::fromStdString(prepare_images_folder(context_.session.engine()->output_dir()));
}

QString GenerationController::service_refusal(const ServiceEntry& entry, bool check_credentials) const {
    const ServiceDescription* service = find_service(entry.id);
    const CredentialEntry* credential = service ? find_credential(service->credential) : nullptr;
    if (!credential) return {};
    // With no engine the question about the key is dropped and the entry's own lock decides alone.
    check_credentials = check_credentials && context_.session.engine();
    // Example: an entry still shown as available whose key the session no longer accepts is
    // refused when check_credentials is true, and passes when it is false.
    if (entry.available && !(check_credentials && !context_.session.available(credential->id))) return {};
    const ServiceStatus* status = context_.session.status(credential->id);
    // The credential's own message comes first, since it can use the status to say what is wrong.
    // `service` is not null from here on, because the credential was found through it.
    if (credential->locked_message) return QString::fromStdString(credential->locked_message(status));
    return QStringLiteral("%1 is not available.").arg(QString::fromUtf8(service->name));
}

// Checks run from cheap to costly, and each one that fails ends the call before the busy state
// begins. The request is then handed to the worker, and the second callback finishes on the
// outcome.
void GenerationController::generate_image_threaded() {
    if (context_.busy.operation_running()) return;
    QWidget* root = context_.layout.root();
    // Trimming makes a prompt of spaces count as empty, and the trimmed text is what the request
    // carries.
    const QString prompt = context_.layout.prompt_panel()->prompt().trimmed();
    if (prompt.isEmpty()) {
        context_.desktop.warning(root, QStringLiteral("Warning"), QStringLiteral("Please enter a prompt first"));
        return;
    }
    // This copy, captured by the worker, keeps the engine alive for the whole run even if the
    // session is given another one meanwhile.
    const std::shared_ptr<ImageGenerator> engine = context_.session.engine();
    if (!engine) {
        context_.desktop.error(root, QStringLiteral("Error"),
                               QStringLiteral("Image generator not available. Please restart the application."));
        return;
    }
    QString refusal = service_refusal(context_.layout.generation_panel()->selected_service(), true);
    // The first problem found is the one shown. The folder comes last because checking it also
    // creates it, which a refused run has no need of.
    if (refusal.isEmpty()) refusal = context_.layout.generation_panel()->options_problem();
    if (refusal.isEmpty()) refusal = images_folder_problem();
    if (!refusal.isEmpty()) {
        on_error(refusal);
        return;
    }
    GenerationRequest request = make_request(context_.layout, prompt.toStdString(), "custom");
    // The prompt goes as typed: the domain and style picks did not shape it.
    request.picks = {};
    context_.busy.begin_operation(QStringLiteral("Image generation"), QStringLiteral("Generating image..."),
                                  QStringLiteral("Generating image with %1...").arg(status_name(request.service)));
    request.cancel = context_.runner.cancel_flag();
    context_.runner.run_operation(
        [engine, request, recorder = gallery_.recorder(), busy = &context_.busy](const TaskContext& back) mutable {
            // Set here and not with the other fields, because `back` exists only once the worker
            // runs. This change to the captured request is why the lambda is mutable.
            report_waits(request, back, busy);
            return prepared_for_view(generate_and_record(*engine, request, recorder.get()));
        },
        [this, shown = QString::fromStdString(request.prompt)](const TaskOutcome<Generated>& outcome) {
            if (outcome.ok()) {
                // the status keeps the time taken
                show_generated(outcome.value(), shown);
            } else if (const TaskError* error = outcome.error()) {
                // An EngineError carries its own message for the user. Any other type is
                // unexpected, so its type name goes to the log as well.
                if (!error->as<EngineError>()) log_line("Full error: " + error->type_name() + ": " + error->message());
                on_error(failure_text(*error, QStringLiteral("Unexpected error during image generation: ")));
            } else {
                // Neither a value nor an error means the run was cancelled: no box, and the image
                // on show stays.
                context_.busy.set_loading_state(false, QStringLiteral("Ready"));
            }
        });
}

GenerationController::Generated GenerationController::prepared_for_view(std::vector<RecordedImage> images) {
    Generated generated;
    for (RecordedImage& image : images) {
        // Layout and thumbnail are made before the push_back below, which moves the image they
        // read from.
        auto prepared = std::make_shared<const LanczosImage>(image.saved.image);
        // One image gets a null thumbnail because the strip stays empty for it; with four images,
        // each gets its own.
        QImage thumbnail = images.size() > 1 ? ImageStrip::thumbnail(image.saved.image) : QImage();
        generated.images.push_back({std::move(image), std::move(prepared), std::move(thumbnail)});
    }
    return generated;
}

void GenerationController::show_generated(Generated generated, const QString& prompt) {
    // Each image of the click is saved and recorded; the strip holds a click of
    // several, and the last one stays on show.
    ImageStrip* strip = context_.layout.image_strip();
    // The strip and click_ are emptied and filled together, so that an index in the strip is also
    // the position in click_.
    strip->clear();
    click_.clear();
    if (generated.images.size() > 1) {
        for (ClickImage& image : generated.images) {
            // Taken before the move into click_ a few lines down, which leaves `image` without its
            // path.
            const std::string file = image.image.saved.path.filename().string();
            strip->add(image.thumbnail, QString::fromStdString(file));
            click_.push_back(std::move(image));
        }
    } else {
        // A single image passes through click_ too, so the code below serves both cases; it is
        // removed again at the end.
        click_ = std::move(generated.images);
    }
    // With three images this announces the first two, and on_image_generated announces the third,
    // so each is announced once. Writing i + 1 on the left avoids subtracting from an unsigned
    // size.
    for (std::size_t i = 0; i + 1 < click_.size(); ++i) emit image_saved(click_[i].image.saved, prompt);
    // Relies on a click having at least one image; back() on an empty vector is undefined.
    const ClickImage& last = click_.back();
    // click_ must be complete by now, because putting the image on show makes follow_image_on_show
    // search it for the mark.
    on_image_generated(last.image.saved, prompt, last.image.record, last.prepared);
    // Must stay after the call above, since `last` refers into click_.
    if (click_.size() < 2) click_.clear();
}

void GenerationController::show_click_image(int index) {
    // After a single image click_ is empty, so any index is ignored here.
    if (index < 0 || index >= static_cast<int>(click_.size())) return;
    const ClickImage& chosen = click_[static_cast<std::size_t>(index)];
    current_image_.set(chosen.image.saved.image, QString::fromStdString(chosen.image.saved.path.string()),
                       story_of(chosen.image.saved), chosen.image.record, chosen.prepared);
}

void GenerationController::follow_image_on_show() {
    // Stays -1 when the image on show is not from this click, which leaves the strip without a
    // mark.
    int marked = -1;
    for (std::size_t i = 0; i < click_.size() && marked < 0; ++i) {
        // An image without a file has an empty name, which must not match a click image whose path
        // is empty as well.
        if (!current_image_.file().isEmpty() &&
            current_image_.file() == QString::fromStdString(click_[i].image.saved.path.string())) {
            marked = static_cast<int>(i);
        }
    }
    context_.layout.image_strip()->set_current(marked);
}

void GenerationController::on_image_generated(const SavedImage& saved, const QString& prompt,
                                              std::optional<GalleryRecord> record,
                                              std::shared_ptr<const LanczosImage> prepared) {
    // The story the worker wrote into the file comes with the image: the file is not read again.
    current_image_.set(saved.image, saved.path.empty() ? QString() : QString::fromStdString(saved.path.string()),
                       story_of(saved), std::move(record), std::move(prepared));
    context_.layout.image_viewer()->enable_image_controls(true);
    context_.layout.prompt_history()->add_to_history(prompt);
    context_.layout.show_tab(0);
    const QString taken = seconds_text(context_.runner.elapsed());
    log_line("Image generated in " + taken.toStdString() + " s");
    context_.busy.set_loading_state(false, QStringLiteral("Image generated successfully in %1 s").arg(taken));
    // Comes last, so listeners such as the description of new images start after the viewer,
    // history and status are up to date.
    emit image_saved(saved, prompt);
}

// Serves refusals found before an operation begins as well as failures at its end, so it returns
// the window to Ready in both cases.
void GenerationController::on_error(const QString& message) {
    context_.desktop.error(context_.layout.root(), QStringLiteral("Error"), message);
    context_.busy.set_loading_state(false, QStringLiteral("Ready"));
}

void GenerationController::zorblax_with_clear() {
    context_.layout.prompt_panel()->set_prompt(QString());
    zorblax_generation_threaded();
}

// Picks a random domain and style, has Gemini write a prompt for them, then makes the image. A
// locked service does not stop the run: the prompt is still written and shown, and the refusal is
// reported at the end.
void GenerationController::zorblax_generation_threaded() {
    if (!gemini_operation_may_start(context_, QStringLiteral("Zorblax generation"))) return;
    QString problem = context_.layout.generation_panel()->options_problem();
    if (problem.isEmpty()) problem = images_folder_problem();
    if (!problem.isEmpty()) {
        context_.desktop.error(context_.layout.root(), QStringLiteral("Error"), problem);  // before Gemini is asked
        return;
    }
    context_.busy.begin_operation(QStringLiteral("Zorblax run"), QStringLiteral("Zorblax run..."),
                                  QStringLiteral("Generating zorblax..."));
    // Worked out here because it reads the panel and the session. The worker gets just a yes or
    // no, and the text waits for the finishing callback. With false, only the entry's own lock
    // counts.
    const QString refusal = service_refusal(context_.layout.generation_panel()->selected_service(), false);
    GenerationRequest request = make_request(context_.layout, {}, "zorblax");
    request.cancel = context_.runner.cancel_flag();

    // The layout is used only in the handed-over calls, which end with the window.
    context_.runner.run_operation(
        [layout = &context_.layout, engine = context_.session.engine(), request, refused = !refusal.isEmpty(),
         recorder = gallery_.recorder(), busy = &context_.busy](const TaskContext& back) mutable {
            report_waits(request, back, busy);
            // These replace the domain and style that make_request read from the window; the
            // prompt type and image options picked there still apply.
            request.picks.domain = engine->random().choice(engine->catalogue().flattened_domains());
            request.picks.style = engine->random().choice(engine->catalogue().flattened_styles());
            // The pick is captured by value, as the worker goes on using its request while the
            // window's thread runs this call.
            back([layout, domain = request.picks.domain] {
                layout->domain_selector()->select_domain_in_tree(domain);
            });
            back([layout, style = request.picks.style] { layout->style_selector()->select_style_in_tree(style); });

            // Only the exact text "positive" passes true; any other prompt type passes false.
            request.prompt = engine->get_random_prompt_from_gemini(request.picks.domain, request.picks.style,
                                                                   request.picks.prompt_type == "positive",
                                                                   request.cancel);
            const QString shown = QString::fromStdString(request.prompt);
            // Handed over before the image is started, so the prompt is in the window even when
            // the service is refused or the generation fails.
            back([layout, shown] { layout->prompt_panel()->set_prompt(shown); });
            back([layout, shown] { layout->prompt_history()->add_to_history(shown); });

            // The prompt as shown, and the image unless the service was refused.
            std::pair<QString, std::optional<Generated>> written{shown, std::nullopt};
            // When refused, the second half stays empty; the finishing callback takes that as the
            // sign to show the refusal.
            if (!refused) written.second = prepared_for_view(generate_and_record(*engine, request, recorder.get()));
            return written;
        },
        [this, refusal](const TaskOutcome<std::pair<QString, std::optional<Generated>>>& outcome) {
            // The order matters: a success with images is tested before a success with a prompt
            // alone, then an error, and what is left is a cancelled run.
            if (outcome.ok() && outcome.value().second) {
                show_generated(*outcome.value().second, outcome.value().first);
            } else if (outcome.ok()) {
                on_error(refusal);
            } else if (const TaskError* error = outcome.error()) {
                on_error(failure_text(*error, QStringLiteral("Failed to generate zorblax: ")));
            } else {
                context_.busy.set_loading_state(false);
            }
        });
}

}  // namespace zorblax
