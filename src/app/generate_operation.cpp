/*
 * Runs one image generation from the window. The window side checks the prompt, the service and
 * the images folder, copies the settings into a request and starts a worker; the worker generates,
 * queues the gallery record, and passes the result or the error back as a closure that updates the
 * window. Service checks combine the availability flags, the last validation status and the
 * generator's own configuration, and an empty string means there is nothing to object to.
 */
#include "app/image_generator_gui.h"

#include "imageio/image_metadata.h"
#include "app/gallery_controller.h"
#include "gallery/gallery_recorder.h"

#include "app/operation_runner.h"
#include "app/service_choice.h"
#include "base/console_log.h"
#include "services/engine_error.h"
#include "imageio/images_folder.h"
#include "services/image_generator.h"
#include "services/image_sources.h"
#include "ui/desktop.h"

#include <QMainWindow>
#include "ui/domain_selector.h"
#include "ui/generation_panel.h"
#include "ui/image_viewer.h"
#include "ui/prompt_panel.h"
#include "ui/style_selector.h"

#include <cxxabi.h>
#include <typeinfo>

namespace zorblax {
namespace {

// Gives the dynamic type, since typeid on a reference to a polymorphic class looks at the object
// itself: a std::runtime_error caught as std::exception yields "std::runtime_error".
// __cxa_demangle allocates its result with malloc, so it is copied into the string and then
// released with free; on failure the pointer is null, which free accepts, and the mangled name is
// returned.
std::string type_name(const std::exception& e) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : typeid(e).name();
    std::free(demangled);
    return name;
}

/** How the service is named in the busy status ("Generating image with DALLE..."). */
QString status_name(ServiceId id) { return QString::fromStdString(std::string(id.key())).toUpper(); }

// The settings that unlock a service (a service's `needs`).
constexpr std::string_view kOpenAiKeySetting = "OPENAI_API_KEY";
// Compared by content with a service's `needs`, so the spelling here and in the service
// descriptions must stay identical.
constexpr std::string_view kHfTokenSetting = "HUGGINGFACE_API_TOKEN";

}  // namespace

void ImageGeneratorGUI::clear_prompt() { layout_->prompt_panel()->set_prompt(QString()); }

void ImageGeneratorGUI::update_service_combo_availability() {
    GenerationPanel* panel = layout_->generation_panel();
    panel->set_service_availability([this](std::string_view setting) { return setting_usable(setting); });
    // A model the inference endpoint does not serve fails every request: say so on the entry.
    const QString warning = hf_model_warning();
    for (const ServiceDescription& service : registered_services()) {
        // Also called with an empty warning, so a tooltip set earlier is replaced once the model
        // is no longer reported as not served.
        if (std::string_view(service.needs) == kHfTokenSetting) panel->set_service_tooltip(service.id, warning);
    }
}

// A setting without a branch here counts as unusable, so a service that depends on a new setting
// needs its own line.
bool ImageGeneratorGUI::setting_usable(std::string_view setting) const {
    if (setting == kOpenAiKeySetting) return availability_.dalle;
    if (setting == kHfTokenSetting) return availability_.hf;
    if (setting == "GEMINI_API_KEY") return availability_.gemini;
    return false;
}

// Only a definite NotServed gives a text; any other answer, or having no generator, gives an empty
// string.
QString ImageGeneratorGUI::hf_model_warning() const {
    if (!generator_) return {};
    const ModelServingResult serving = generator_->api_config().hf_model_serving();
    return serving.serving == ModelServing::NotServed ? QString::fromStdString(serving.message) : QString();
}

QString ImageGeneratorGUI::images_folder_problem() const {
    if (!generator_) return {};
    return QString::fromStdString(prepare_images_folder(generator_->output_dir()));
}

// The fallback covers both cases without a text: no validation status yet, and a status whose
// error is empty. Passing an empty fallback therefore tests whether an error is known at all.
QString ImageGeneratorGUI::hf_error_or(const QString& fallback) const {
    const QString error = validation_status_ ? QString::fromStdString(validation_status_->huggingface.error) : QString();
    return error.isEmpty() ? fallback : error;
}

// Empty means the service may be used. Without check_credentials only the entry's availability
// counts; with it, the generator's current configuration must also hold the credentials.
QString ImageGeneratorGUI::service_refusal(const ServiceEntry& entry, bool check_credentials) const {
    const ServiceDescription* service = find_service(entry.id);
    if (!service) return {};
    // Without a generator there is no configuration to ask, so the flag is dropped here; the
    // dereferences of generator_ below rely on it.
    check_credentials = check_credentials && generator_;
    const std::string_view needs = service->needs;
    if (needs == kOpenAiKeySetting) {
        if (!entry.available || (check_credentials && !generator_->api_config().dalle_available())) {
            // A working key whose account lists no image model: that, not the key, is the problem.
            if (validation_status_ && validation_status_->openai.problem == KeyProblem::NoImageModel) {
                return QStringLiteral("DALL-E is not available.\n\n") +
                       QString::fromStdString(validation_status_->openai.error) + QLatin1Char('.');
            }
            return service_choice::dalle_unavailable_message();
        }
    } else if (needs == kHfTokenSetting) {
        const KeyProblem problem = validation_status_ ? validation_status_->huggingface.problem : KeyProblem::None;
        if (!entry.available) {
            return service_choice::stable_diffusion_unavailable_message(problem, hf_error_or(QStringLiteral("Unknown error")));
        }
        if (check_credentials && generator_->api_config().hf_token().empty()) {
            const QString error = hf_error_or(QStringLiteral("Token not found"));
            // No recorded error counts as a missing token. With no validation status, `error` is
            // "Token not found" while the empty fallback stays empty, so the Missing message is
            // chosen; a recorded error with another problem is shown as that error.
            const bool missing = problem == KeyProblem::Missing || hf_error_or(QString()).isEmpty();
            return missing ? service_choice::stable_diffusion_unavailable_message(KeyProblem::Missing, error)
                           : service_choice::stable_diffusion_error_message(error);
        }
    }
    return {};
}

// Reads the widgets, so it belongs on the window's thread; the worker then uses the copied values,
// and later changes in the panels do not reach a running request. The cancel flag is left for the
// caller to set.
GenerationRequest ImageGeneratorGUI::make_request(const std::string& prompt, RunKind run) const {
    GenerationRequest request;
    request.prompt = prompt;
    request.service = layout_->generation_panel()->selected_service().id;
    request.file_format = layout_->generation_panel()->file_format();
    request.run = run;
    request.picks.domain = layout_->domain_selector()->current_domain();
    request.picks.style = layout_->style_selector()->get_current_style_robust();
    request.picks.prompt_type = layout_->prompt_panel()->prompt_type();
    return request;
}

void ImageGeneratorGUI::generate_image_threaded() {
    if (is_generating()) return;
    const QString prompt = layout_->prompt_panel()->prompt().trimmed();
    if (prompt.isEmpty()) {
        desktop_->warning(root_, QStringLiteral("Warning"), QStringLiteral("Please enter a prompt first"));
        return;
    }
    if (!generator_) {
        desktop_->error(root_, QStringLiteral("Error"),
                        QStringLiteral("Image generator not available. Please restart the application."));
        return;
    }
    QString refusal = service_refusal(layout_->generation_panel()->selected_service(), true);
    // The folder is examined only when the service has no objection, so the user sees one problem
    // at a time.
    if (refusal.isEmpty()) refusal = images_folder_problem();
    if (!refusal.isEmpty()) {
        on_error(refusal);
        return;
    }
    GenerationRequest request = make_request(prompt.toStdString(), RunKind::Custom);
    begin_operation(QStringLiteral("Image generation"), QStringLiteral("Generating image..."),
                    QStringLiteral("Generating image with %1...").arg(status_name(request.service)));
    // Has to be set before the lambda below copies the request, or the worker would run without
    // this flag.
    request.cancel = runner_->cancel_flag();
    // The recorder is fetched here, on the window's side, and the shared pointer keeps it alive
    // for the worker. It is null while the gallery is not open, and this run then stays without a
    // record even if the gallery opens meanwhile.
    runner_->start_worker([this, engine = generator_, request, recorder = gallery_->recorder()](const Handoff& back) {
        const QString shown = QString::fromStdString(request.prompt);
        try {
            generate_and_hand_over(this, *engine, request, shown, recorder.get(), back);
            return;  // the status keeps the time taken
        } catch (const OperationCancelled&) {
            return;  // the window has already ended the operation
        } catch (const EngineError& e) {
            // The text is copied into the closure because the exception ends with this handler,
            // possibly before the closure runs.
            back([this, message = QString::fromStdString(e.what())] { on_error(message); });
        } catch (const std::exception& e) {
            log_line("Full error: " + type_name(e) + ": " + e.what());
            back([this, message = QString::fromStdString(e.what())] {
                on_error(QStringLiteral("Unexpected error during image generation: ") + message);
            });
        }
        back([this] { set_loading_state(false, QStringLiteral("Ready")); });
    });
}

// Called on the worker, so it touches `gui` only inside the closure given to `back`. If the engine
// throws, nothing is recorded or handed over, and the caller's handlers take it from there.
void ImageGeneratorGUI::generate_and_hand_over(ImageGeneratorGUI* gui, ImageGenerator& engine,
                                               const GenerationRequest& request, const QString& shown,
                                               GalleryRecorder* recorder, const Handoff& back) {
    const SavedImage saved = engine.generate_complete_image(request);
    // Recorded from here, once the file is in place: the record only queues, and it is
    // kept even when the window drops the result (cancelled meanwhile).
    const GalleryRecord record = gallery_record_for(request, saved, std::chrono::system_clock::now());
    if (recorder) recorder->record(record);
    // Captures by value, as these locals may be gone when the closure runs. The record is stored
    // first, so whoever handles image_saved, emitted at the end of on_image_generated, finds the
    // one for this image.
    back([gui, saved, shown, record] {
        gui->current_record_ = record;
        gui->on_image_generated(saved, shown);
    });
}

void ImageGeneratorGUI::on_image_generated(const SavedImage& saved, const QString& prompt) {
    current_image_ = saved.image;
    try {
        current_parameters_ = read_parameters(saved.path);
    } catch (const ImageError&) {
        current_parameters_.reset();  // the file is gone already: Save Image writes the pixels alone
    }
    layout_->image_viewer()->display_image(saved.image);
    layout_->image_viewer()->set_image_file(QString::fromStdString(saved.path.string()));
    layout_->image_viewer()->enable_image_controls(true);
    add_to_history(prompt);
    layout_->show_tab(0);
    // Measured once, so the log and the status show the same time.
    const QString taken = seconds_text(runner_->elapsed());
    log_line("Image generated in " + taken.toStdString() + " s");
    set_loading_state(false, QStringLiteral("Image generated successfully in %1 s").arg(taken));
    // Emitted last: directly connected slots run when the viewer, history and status already
    // reflect the new image.
    emit image_saved(saved, prompt);
}

// Serves failed runs and also refusals found before begin_operation, so set_loading_state(false)
// may be called when no loading was started.
void ImageGeneratorGUI::on_error(const QString& message) {
    desktop_->error(root_, QStringLiteral("Error"), message);
    set_loading_state(false, QStringLiteral("Ready"));
}

}  // namespace zorblax
