#include "app/generation_controller.h"

#include "app/busy_state.h"
#include "app/gallery_controller.h"
#include "app/service_choice.h"
#include "app/session.h"
#include "app/window_layout.h"
#include "gallery/gallery_recorder.h"
#include "base/console_log.h"
#include "services/engine_error.h"
#include "imageio/image_metadata.h"
#include "imageio/images_folder.h"
#include "render/lanczos.h"
#include "base/task_runner.h"
#include "services/image_generator.h"
#include "services/dalle_source.h"
#include "services/image_sources.h"
#include "ui/current_image.h"
#include "ui/desktop.h"
#include "ui/domain_selector.h"
#include "ui/generation_panel.h"
#include "ui/image_viewer.h"
#include "ui/prompt_history.h"
#include "ui/prompt_panel.h"
#include "ui/style_selector.h"

#include <QMainWindow>

namespace zorblax {
namespace {

/** How the service is named in the busy status ("Generating image with DALLE..."). */
QString status_name(ServiceId id) { return QString::fromStdString(std::string(id.key())).toUpper(); }

// The settings that unlock a service (a service's `needs`).
constexpr std::string_view kOpenAiKeySetting = "OPENAI_API_KEY";
constexpr std::string_view kHfTokenSetting = "HUGGINGFACE_API_TOKEN";

}  // namespace

QString hf_model_warning(const Session& session) {
    if (!session.engine()) return {};
    const ModelServingResult serving = session.engine()->api_config().hf_model_serving();
    return serving.serving == ModelServing::NotServed ? QString::fromStdString(serving.message) : QString();
}

GenerationRequest make_request(const WindowLayout& layout, const std::string& prompt, const std::string& image_type) {
    GenerationRequest request;
    request.prompt = prompt;
    request.service = layout.generation_panel()->selected_service().id;
    request.file_format = layout.generation_panel()->file_format();
    request.image_type = image_type;
    request.picks.domain = layout.domain_selector()->get_current_domain_robust();
    request.picks.style = layout.style_selector()->get_current_style_robust();
    request.picks.prompt_type = layout.prompt_panel()->prompt_type();
    request.picks.zorblax_run = image_type == "zorblax";
    request.options = layout.generation_panel()->image_options();
    return request;
}

GenerationController::GenerationController(FeatureContext context, CurrentImage& current_image,
                                           GalleryController& gallery, QObject* parent)
    : QObject(parent), context_(context), current_image_(current_image), gallery_(gallery) {}

void GenerationController::update_service_combo_availability() {
    GenerationPanel* panel = context_.layout.generation_panel();
    panel->set_service_availability([this](std::string_view setting) { return setting_usable(setting); });
    if (const auto& engine = context_.session.engine()) {
        panel->set_service_model(DalleSource::kId, engine->api_config().openai_image_model());
    }
    // A model the inference endpoint does not serve fails every request: say so on the entry.
    const QString warning = hf_model_warning(context_.session);
    for (const ServiceDescription& service : registered_services()) {
        if (std::string_view(service.needs) == kHfTokenSetting) panel->set_service_tooltip(service.id, warning);
    }
}

bool GenerationController::setting_usable(std::string_view setting) const {
    if (setting == kOpenAiKeySetting) return context_.session.available(KeyedService::OpenAI);
    if (setting == kHfTokenSetting) return context_.session.available(KeyedService::HuggingFace);
    if (setting == "GEMINI_API_KEY") return context_.session.available(KeyedService::Gemini);
    return false;
}

QString GenerationController::images_folder_problem() const {
    if (!context_.session.engine()) return {};
    return QString::fromStdString(prepare_images_folder(context_.session.engine()->output_dir()));
}

QString GenerationController::hf_error_or(const QString& fallback) const {
    const ServiceStatus* huggingface = context_.session.status(KeyedService::HuggingFace);
    const QString error = huggingface ? QString::fromStdString(huggingface->error) : QString();
    return error.isEmpty() ? fallback : error;
}

QString GenerationController::service_refusal(const ServiceEntry& entry, bool check_credentials) const {
    const ServiceDescription* service = find_service(entry.id);
    if (!service) return {};
    const std::shared_ptr<ImageGenerator>& engine = context_.session.engine();
    check_credentials = check_credentials && engine;
    const std::string_view needs = service->needs;
    if (needs == kOpenAiKeySetting) {
        if (!entry.available || (check_credentials && !context_.session.available(KeyedService::OpenAI))) {
            // A working key whose account lists no image model: that, not the key, is the problem.
            const ServiceStatus* openai = context_.session.status(KeyedService::OpenAI);
            if (openai && openai->problem == KeyProblem::NoImageModel) {
                return QStringLiteral("DALL-E is not available.\n\n") + QString::fromStdString(openai->error) +
                       QLatin1Char('.');
            }
            return service_choice::dalle_unavailable_message();
        }
    } else if (needs == kHfTokenSetting) {
        const ServiceStatus* huggingface = context_.session.status(KeyedService::HuggingFace);
        const KeyProblem problem = huggingface ? huggingface->problem : KeyProblem::None;
        if (!entry.available) {
            return service_choice::stable_diffusion_unavailable_message(problem,
                                                                        hf_error_or(QStringLiteral("Unknown error")));
        }
        if (check_credentials && engine->api_config().hf_token().empty()) {
            const QString error = hf_error_or(QStringLiteral("Token not found"));
            const bool missing = problem == KeyProblem::Missing || hf_error_or(QString()).isEmpty();
            return missing ? service_choice::stable_diffusion_unavailable_message(KeyProblem::Missing, error)
                           : service_choice::stable_diffusion_error_message(error);
        }
    }
    return {};
}

void GenerationController::generate_image_threaded() {
    if (context_.busy.is_generating()) return;
    QWidget* root = context_.layout.root();
    const QString prompt = context_.layout.prompt_panel()->prompt().trimmed();
    if (prompt.isEmpty()) {
        context_.desktop.warning(root, QStringLiteral("Warning"), QStringLiteral("Please enter a prompt first"));
        return;
    }
    const std::shared_ptr<ImageGenerator> engine = context_.session.engine();
    if (!engine) {
        context_.desktop.error(root, QStringLiteral("Error"),
                               QStringLiteral("Image generator not available. Please restart the application."));
        return;
    }
    QString refusal = service_refusal(context_.layout.generation_panel()->selected_service(), true);
    if (refusal.isEmpty()) refusal = context_.layout.generation_panel()->options_problem();
    if (refusal.isEmpty()) refusal = images_folder_problem();
    if (!refusal.isEmpty()) {
        on_error(refusal);
        return;
    }
    GenerationRequest request = make_request(context_.layout, prompt.toStdString(), "custom");
    context_.busy.begin_operation(QStringLiteral("Image generation"), QStringLiteral("Generating image..."),
                                  QStringLiteral("Generating image with %1...").arg(status_name(request.service)));
    request.cancel = context_.runner.cancel_flag();
    context_.runner.run_operation(
        [engine, request, recorder = gallery_.recorder()](const TaskContext&) {
            return generate_and_record(*engine, request, recorder.get());
        },
        [this, shown = QString::fromStdString(request.prompt)](const TaskOutcome<Generated>& outcome) {
            if (outcome.ok()) {
                // the status keeps the time taken
                show_generated(outcome.value(), shown);
            } else if (const TaskError* error = outcome.error()) {
                if (!error->as<EngineError>()) log_line("Full error: " + error->type_name() + ": " + error->message());
                on_error(failure_text(*error, QStringLiteral("Unexpected error during image generation: ")));
            } else {
                context_.busy.set_loading_state(false, QStringLiteral("Ready"));
            }
        });
}

GenerationController::Generated GenerationController::generate_and_record(ImageGenerator& engine,
                                                                          const GenerationRequest& request,
                                                                          GalleryRecorder* recorder) {
    Generated generated;
    GenerationRequest one = request;
    const int count = std::max(1, request.options.count);
    // Several images count up from one seed: the given one, or one chosen for the click.
    std::optional<std::uint32_t> first_seed = request.options.seed;
    if (!first_seed && count > 1) first_seed = static_cast<std::uint32_t>(engine.random().uniform_int(1, 10000));
    for (int i = 0; i < count; ++i) {
        if (first_seed) one.options.seed = *first_seed + static_cast<std::uint32_t>(i);
        if (count > 1) one.batch_index = i + 1;
        SavedImage saved = engine.generate_complete_image(one);
        // Recorded from here, once the file is in place: the record only queues, and it
        // is kept even when the window drops the result (cancelled meanwhile).
        GalleryRecord record = gallery_record_for(one, saved, std::chrono::system_clock::now());
        if (recorder) recorder->record(record);
        auto prepared = std::make_shared<const LanczosImage>(saved.image);
        generated.images.push_back({std::move(saved), std::move(record), std::move(prepared)});
    }
    return generated;
}

void GenerationController::show_generated(const Generated& generated, const QString& prompt) {
    // Each image of the click is saved and recorded; the last one stays on show.
    for (std::size_t i = 0; i + 1 < generated.images.size(); ++i) emit image_saved(generated.images[i].saved, prompt);
    const Generated::Image& last = generated.images.back();
    on_image_generated(last.saved, prompt, last.record, last.prepared);
}

void GenerationController::on_image_generated(const SavedImage& saved, const QString& prompt,
                                              std::optional<GalleryRecord> record,
                                              std::shared_ptr<const LanczosImage> prepared) {
    std::optional<ImageParameters> parameters;
    try {
        parameters = read_parameters(saved.path);
    } catch (const ImageError&) {
        // The file is gone already: Save Image writes the pixels alone.
    }
    current_image_.set(saved.image, saved.path.empty() ? QString() : QString::fromStdString(saved.path.string()),
                       std::move(parameters), std::move(record), std::move(prepared));
    context_.layout.image_viewer()->enable_image_controls(true);
    context_.layout.prompt_history()->add_to_history(prompt);
    context_.layout.show_tab(0);
    const QString taken = seconds_text(context_.runner.elapsed());
    log_line("Image generated in " + taken.toStdString() + " s");
    context_.busy.set_loading_state(false, QStringLiteral("Image generated successfully in %1 s").arg(taken));
    emit image_saved(saved, prompt);
}

void GenerationController::on_error(const QString& message) {
    context_.desktop.error(context_.layout.root(), QStringLiteral("Error"), message);
    context_.busy.set_loading_state(false, QStringLiteral("Ready"));
}

void GenerationController::zorblax_with_clear() {
    context_.layout.prompt_panel()->set_prompt(QString());
    zorblax_generation_threaded();
}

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
    const QString refusal = service_refusal(context_.layout.generation_panel()->selected_service(), false);
    GenerationRequest request = make_request(context_.layout, {}, "zorblax");
    request.cancel = context_.runner.cancel_flag();

    // The layout is used only in the handed-over calls, which end with the window.
    context_.runner.run_operation(
        [layout = &context_.layout, engine = context_.session.engine(), request, refused = !refusal.isEmpty(),
         recorder = gallery_.recorder()](const TaskContext& back) mutable {
            request.picks.domain = engine->random().choice(engine->catalogue().flattened_domains());
            request.picks.style = engine->random().choice(engine->catalogue().flattened_styles());
            back([layout, domain = request.picks.domain] {
                layout->domain_selector()->select_random_domain_in_tree(domain);
            });
            back([layout, style = request.picks.style] { layout->style_selector()->select_random_style_in_tree(style); });

            request.prompt = engine->get_random_prompt_from_gemini(request.picks.domain, request.picks.style,
                                                                   request.picks.prompt_type == "positive",
                                                                   request.cancel);
            const QString shown = QString::fromStdString(request.prompt);
            back([layout, shown] { layout->prompt_panel()->set_prompt(shown); });
            back([layout, shown] { layout->prompt_history()->add_to_history(shown); });

            // The prompt as shown, and the image unless the service was refused.
            std::pair<QString, std::optional<Generated>> written{shown, std::nullopt};
            if (!refused) written.second = generate_and_record(*engine, request, recorder.get());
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
                context_.busy.set_loading_state(false);
            }
        });
}

}  // namespace zorblax
