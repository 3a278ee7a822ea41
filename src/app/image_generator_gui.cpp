#include "app/image_generator_gui.h"

#include "app/busy_state.h"
#include "app/description_controller.h"
#include "app/figure_export_controller.h"
#include "app/gallery_controller.h"
#include "app/generation_controller.h"
#include "app/image_file_controller.h"
#include "app/prompt_assistant.h"
#include "app/queue_controller.h"
#include "app/remembered_options.h"
#include "app/session.h"
#include "app/settings_controller.h"
#include "app/token_tools.h"
#include "credentials/credential_registry.h"
#include "credentials/key_hosts.h"
#include "base/console_log.h"
#include "base/resources.h"
#include "config/settings_store.h"
#include "base/task_runner.h"
#include "services/image_generator.h"
#include "ui/current_image.h"
#include "ui/dialog_manager.h"
#include "ui/domain_selector.h"
#include "ui/error_manager.h"
#include "ui/gallery_panel.h"
#include "ui/generation_panel.h"
#include "ui/help_texts.h"
#include "ui/image_viewer.h"
#include "ui/on_demand_tab.h"
#include "ui/prompt_history.h"
#include "ui/prompt_panel.h"
#include "ui/service_indicators.h"
#include "ui/style_selector.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

#include <algorithm>

namespace zorblax {
namespace {

/** Where each key goes, when that is not the service's public address, and what is
 *  about to change for it. */
void show_service_hosts(ServiceIndicators& indicators, const Session& session, const QString& keyring_note) {
    const ImageGenerator* engine = session.engine().get();
    const ServiceSettings settings = engine ? engine->settings() : ServiceSettings{};
    for (const CredentialEntry& credential : credentials()) {
        QLabel* label = indicators.indicator(credential.id);
        if (!label) continue;
        QStringList lines;
        if (const std::string hosts = non_public_hosts(settings, credential.id); !hosts.empty()) {
            lines << QStringLiteral("Keys go to ") + QString::fromStdString(hosts);
        }
        if (const ServiceStatus* status = session.status(credential.id); status && !status->warning.empty()) {
            lines << QString::fromStdString(status->warning);
        }
        if (const ServiceStatus* status = session.status(credential.id);
            !keyring_note.isEmpty() && status && status->problem == KeyProblem::Missing) {
            lines << keyring_note;
        }
        label->setToolTip(lines.join(QLatin1Char('\n')));
    }
}

}  // namespace


ImageGeneratorGUI::ImageGeneratorGUI(QMainWindow* root, QString version, int width, int height, AppContext context)
    : QObject(root),
      root_(root),
      version_(std::move(version)),
      desktop_(context.desktop),
      make_engine_(std::move(context.make_engine)),
      store_(context.sources),
      error_manager_(std::make_unique<ErrorManager>(root)),
      layout_(std::make_unique<WindowLayout>(root, QStringLiteral("Zorblax Me Image Generater ") + version_, width,
                                             height)),
      session_(new Session(this)),
      runner_(new TaskRunner(this)),
      busy_(new BusyState(*runner_, *session_, *layout_, this)),
      current_image_(new CurrentImage(this)) {
    DialogManager::set_desktop(desktop_);
    layout_->image_viewer()->watch(current_image_);
    const FeatureContext features{*session_, *runner_, *busy_, *desktop_, *layout_};
    gallery_ = new GalleryController(
        desktop_, root_, *runner_,
        {[this](const QString& text) { layout_->set_status(text); },
         [this](const GalleryRecord& record) { image_files_->open_gallery_image(record); },
         [this](const GalleryRecord& record) { image_files_->use_gallery_prompt(record); },
         [this](const GalleryRecord& record) { image_files_->use_gallery_seed(record); }});
    // The Gallery tab's widgets are built the first time it is shown or an action needs
    // them; the gallery itself opens after the first paint either way.
    OnDemandTab* gallery_tab = layout_->add_tab_on_demand(
        QStringLiteral("Gallery"),
        [gallery = gallery_] {
            auto* panel = new GalleryPanel;
            gallery->attach_panel(panel);
            return panel;
        },
        gallery_);
    gallery_->build_panel_with([gallery_tab] { gallery_tab->page(); });
    generation_ = new GenerationController(features, *current_image_, *gallery_, this);
    remembered_options_ = new RememberedOptions(context.sources, layout_->generation_panel(), this);
    prompt_assistant_ = new PromptAssistant(features, this);
    image_files_ = new ImageFileController(features, *current_image_, *gallery_, this);
    descriptions_ = new DescriptionController(features, *current_image_, *gallery_, this);
    figure_export_ = new FigureExportController(features, *gallery_, this);
    token_tools_ = new TokenTools(features, context.sources, this);
    settings_controller_ = new SettingsController(features, context.sources, context.keys, this);
    queue_ = new QueueController(features, *generation_, *gallery_, *image_files_, this);
    create_menu_entries();
    connect_panels();
    connect(layout_->cancel_button(), &QPushButton::clicked, busy_, &BusyState::cancel_operation);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), root_);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, busy_, &BusyState::cancel_operation);
    root_->installEventFilter(this);

    // Step 1: the window in its fallback look, saying what happens next.
    setup_fallback_controls();
    layout_->set_status(QStringLiteral("Initializing and validating API keys..."));
    busy_->begin_startup_checks(QStringLiteral("Initializing..."));
    // Step 2 runs once the window has been painted, so the workers leave the first
    // paint the processor: at once for a window that is not shown, and after 100 ms
    // at the latest for one whose paint does not come (hidden by the desktop).
    QMetaObject::invokeMethod(
        this, [this] { if (!root_->isVisible()) start_background_work(); }, Qt::QueuedConnection);
    QTimer::singleShot(std::chrono::milliseconds(100), this, &ImageGeneratorGUI::start_background_work);
}

ImageGeneratorGUI::~ImageGeneratorGUI() {
    if (runner_->busy()) log_line(runner_->name().toStdString() + " cancelled: the window was closed");
    remembered_options_->save();
    // The queue cancels its running jobs on the runner, so it goes while the runner is
    // still there (children would otherwise go in the order they were made).
    delete queue_;
    queue_ = nullptr;
    runner_->close();
}

void ImageGeneratorGUI::create_menu_entries() {
    QMenu* file = layout_->menu(QStringLiteral("File"));
    // Entries that open a modal box are queued: the box's own event loop must not run
    // while the menu is still handling the click that chose the entry.
    QAction* open = file->addAction(QStringLiteral("Open Image..."), image_files_, &ImageFileController::open_image,
                                    Qt::QueuedConnection);
    open->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    QAction* save = file->addAction(QStringLiteral("Save Image"), image_files_, &ImageFileController::save_image,
                                    Qt::QueuedConnection);
    save->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
    file->addAction(QStringLiteral("Add Folder to Gallery..."), gallery_, qOverload<>(&GalleryController::add_folder),
                    Qt::QueuedConnection);
    QAction* exit = file->addAction(QStringLiteral("Exit"), qApp, &QCoreApplication::quit);
    exit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    QAction* clear = layout_->menu(QStringLiteral("Edit"))
                         ->addAction(QStringLiteral("Clear Prompt"), prompt_assistant_, &PromptAssistant::clear_prompt);
    clear->setShortcut(QKeySequence(QStringLiteral("Ctrl+L")));
    QAction* settings = layout_->menu(QStringLiteral("Edit"))
                            ->addAction(QStringLiteral("Settings..."), settings_controller_, &SettingsController::open,
                                        Qt::QueuedConnection);
    settings->setShortcut(QKeySequence(QStringLiteral("Ctrl+,")));
    settings->setShortcutContext(Qt::WindowShortcut);
    QMenu* help = layout_->menu(QStringLiteral("Help"));
    help->addAction(QStringLiteral("API Troubleshooting"), this, &ImageGeneratorGUI::show_api_issues,
                    Qt::QueuedConnection);
    help->addAction(QStringLiteral("About"), this, &ImageGeneratorGUI::show_about, Qt::QueuedConnection);
    for (QAction* action : {open, save, exit, clear}) action->setShortcutContext(Qt::WindowShortcut);
}

void ImageGeneratorGUI::connect_panels() {
    PromptPanel* prompt = layout_->prompt_panel();
    connect(prompt, &PromptPanel::random_prompt_requested, prompt_assistant_,
            &PromptAssistant::generate_random_prompt_threaded);
    connect(prompt, &PromptPanel::enhance_prompt_requested, prompt_assistant_,
            &PromptAssistant::generate_prompt_threaded);
    connect(prompt, &PromptPanel::clear_requested, prompt_assistant_, &PromptAssistant::clear_prompt);
    GenerationPanel* generation = layout_->generation_panel();
    // Ctrl+Enter in the prompt box is the Generate Image button, locked as it is.
    connect(prompt, &PromptPanel::generate_requested, this, [this, generation] {
        if (generation->generate_enabled()) {
            generation_->generate_image_threaded();
        } else if (!startup_done_) {
            layout_->set_status(
                QStringLiteral("The start-up checks are still running; Generate Image unlocks when they end."));
        }
    });
    connect(generation, &GenerationPanel::generate_requested, generation_,
            &GenerationController::generate_image_threaded);
    // Describing a new image waits for nothing and holds nothing up.
    connect(generation_, &GenerationController::image_saved, descriptions_,
            [this](const SavedImage& saved) { descriptions_->describe_new_image(saved); });
    connect(generation, &GenerationPanel::zorblax_requested, generation_, &GenerationController::zorblax_with_clear);
    ImageViewer* viewer = layout_->image_viewer();
    connect(viewer, &ImageViewer::save_requested, image_files_, &ImageFileController::save_image);
    connect(viewer, &ImageViewer::copy_image_requested, image_files_, &ImageFileController::copy_image);
    connect(viewer, &ImageViewer::show_in_folder_requested, image_files_, &ImageFileController::show_in_folder);
    connect(viewer, &ImageViewer::copy_prompt_requested, image_files_, &ImageFileController::copy_current_prompt);
    connect(layout_->prompt_history(), &PromptHistory::prompt_chosen, this, &ImageGeneratorGUI::load_from_history);
    connect(layout_->prompt_history(), &PromptHistory::history_cleared, this,
            [this] { layout_->set_status(QStringLiteral("History cleared")); });
    ServiceIndicators* indicators = layout_->service_indicators();
    connect(indicators, &ServiceIndicators::hf_menu_requested, this, [this](const QPoint& global_position) {
        const ServiceStatus* huggingface = session_->status(KeyedService::HuggingFace);
        layout_->service_indicators()->show_hf_menu(global_position,
                                                    ServiceIndicators::hf_menu_status_text(huggingface));
    });
    connect(indicators, &ServiceIndicators::refresh_token_requested, token_tools_,
            &TokenTools::refresh_hf_token_status);
    connect(indicators, &ServiceIndicators::debug_token_requested, token_tools_,
            &TokenTools::debug_hf_token_validation);
    connect(indicators, &ServiceIndicators::test_token_requested, token_tools_,
            &TokenTools::test_hf_token_with_generation);
    // The indicators and the Service list follow every new verdict.
    connect(session_, &Session::validation_changed, this, [this] {
        if (session_->validation()) layout_->service_indicators()->update_service_status_display(*session_->validation());
        show_service_hosts(*layout_->service_indicators(), *session_,
                           settings_controller_->keyring_refused() ? SettingsController::keyring_refused_text()
                                                                   : QString());
        generation_->update_service_combo_availability();
    });
    connect(settings_controller_, &SettingsController::saved, this, &ImageGeneratorGUI::recheck_settings);
}

// Step 2: the engine and the key checks on a worker (the checks side by side); the
// window keeps answering meanwhile.
void ImageGeneratorGUI::initialize_generator() {
    runner_->cancel_task(checks_);  // checks after an earlier Save give way to these
    using Checked = std::pair<std::shared_ptr<ImageGenerator>, ValidationStatus>;
    // The worker builds the engine from a snapshot taken here, on the window's thread.
    ServiceSettings settings = store_ ? store_->snapshot() : ServiceSettings::from_environment();
    checks_ = runner_->run_task(
        [make_engine = make_engine_, settings = std::move(settings)](const TaskContext& task) {
            std::shared_ptr<ImageGenerator> engine = make_engine(settings);
            const ValidationStatus status = engine->api_config().initialize_apis(task.cancel_flag());
            return Checked(std::move(engine), status);
        },
        [this](const TaskOutcome<Checked>& outcome) {
            if (outcome.ok()) {
                after_gallery_opened([this, checked = outcome.value()] { finish_startup(checked.first, checked.second); });
            } else {
                const std::string error = outcome.error() ? outcome.error()->message() : "cancelled";
                after_gallery_opened([this, error] { fail_startup(error); });
            }
        });
}

// The gallery opens beside the checks; the window becomes usable once both have ended,
// so every saved image reaches the gallery.
void ImageGeneratorGUI::after_gallery_opened(std::function<void()> next) {
    if (gallery_->open_done()) {
        next();
    } else {
        connect(gallery_, &GalleryController::opened, this, std::move(next), Qt::SingleShotConnection);
    }
}

// Work the first screen does not need: the gallery and the engine with its checks on
// workers, and the window icon (reading every size of the .ico file takes a while).
void ImageGeneratorGUI::start_background_work() {
    if (background_started_) return;
    background_started_ = true;
    // Before any worker runs: the keyring's keys and the answer about the folder's
    // hosts change the settings the workers read, and the question names the keys.
    settings_controller_->read_keyring([this] {
        settings_controller_->confirm_folder_hosts();
        gallery_->open();
        // The queue is kept in the gallery's file: it opens it once the gallery has
        // prepared it (a damaged file moved aside and told of once), never beside that.
        after_gallery_opened([this] { queue_->start(); });
        initialize_generator();
    });
    const QIcon icon(QString::fromStdString(resource_path("images/icon.ico").string()));
    if (!icon.isNull()) root_->setWindowIcon(icon);
}

bool ImageGeneratorGUI::eventFilter(QObject* watched, QEvent* event) {
    if (watched == root_ && event->type() == QEvent::Paint && !background_started_) {
        QMetaObject::invokeMethod(this, &ImageGeneratorGUI::start_background_work, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void ImageGeneratorGUI::recheck_settings() {
    if (busy_->operation_running()) return;
    startup_done_ = false;
    layout_->set_status(QStringLiteral("Checking the saved settings..."));
    layout_->show_progress(QStringLiteral("Checking..."), true);
    // The keys a locked keyring kept back are asked for again: Save is the way to retry.
    if (settings_controller_->keyring_refused()) {
        settings_controller_->read_keyring([this] { initialize_generator(); });
        return;
    }
    initialize_generator();
}

// Step 3: the verdicts into the window, then the warning when a key is missing.
void ImageGeneratorGUI::finish_startup(std::shared_ptr<ImageGenerator> engine, const ValidationStatus& status) {
    const bool first_start = !session_->validation();
    // A save stopped at its last step by a crash or a kill is finished, and recorded.
    if (engine) gallery_->finish_interrupted_saves(engine->output_dir());
    session_->start(std::move(engine), status);
    busy_->end_startup_checks();  // an operation started during the checks keeps its busy look
    update_gui_with_generator();
    startup_done_ = true;
    emit startup_finished();
    // An optional key that is not set is no problem to warn about.
    const bool missing = std::any_of(credentials().begin(), credentials().end(), [&](const CredentialEntry& c) {
        const ServiceStatus& s = status.at(c.id);
        return !s.available && !s.error.empty() && !(c.optional && s.problem == KeyProblem::Missing);
    });
    // The keys were never read, so they are not what is wrong: the window says why.
    const bool keyring_refused = settings_controller_->keyring_refused();
    if (keyring_refused) layout_->set_status(SettingsController::keyring_refused_text());
    // After a Save the dialog has shown each service's verdict already.
    if (first_start && missing) {
        // Queued, so the window shows its working state behind the box.
        QMetaObject::invokeMethod(
            this,
            [this, keyring_refused] {
                if (keyring_refused) {
                    DialogManager::show_dialog(QStringLiteral("Desktop Keyring Locked"),
                                               SettingsController::keyring_refused_text(),
                                               QStringLiteral("warning"), 600, 300, root_);
                } else {
                    DialogManager::show_dialog(QStringLiteral("API Configuration Issues"), startup_warning_text(),
                                               QStringLiteral("warning"), 800, 600, root_);
                }
            },
            Qt::QueuedConnection);
    }
}

void ImageGeneratorGUI::fail_startup(const std::string& error) {
    error_manager_->add_error("Fatal Initialization Error",
                              std::string("Complete initialisation failure.\n\nError: ") + error, "error");
    session_->fail();
    busy_->end_startup_checks();  // Generate Image explains why nothing can be made
    layout_->set_status(QStringLiteral("Initialization failed - check configuration"));
    setup_fallback_controls();
    startup_done_ = true;
    emit startup_finished();
    error_manager_->show_pending_errors();
}

void ImageGeneratorGUI::update_gui_with_generator() {
    const std::shared_ptr<ImageGenerator>& engine = session_->engine();
    if (!engine) return;
    refill_selectors(engine->catalogue());
    const bool gemini = session_->available(KeyedService::Gemini);
    const bool gemini_usable = gemini && !runner_->busy();  // the operation's end unlocks them
    layout_->prompt_panel()->set_gemini_buttons_enabled(gemini_usable);
    layout_->generation_panel()->set_zorblax_available(gemini);
    // Search boxes and trees together: a search box open over a locked tree would filter it.
    busy_->set_domain_frame_state(gemini_usable);
    layout_->set_status(gemini ? QStringLiteral("Generator initialised - All available services ready")
                               : QStringLiteral("Generator initialised - Pollinations ready, but "
                                                "Gemini-dependent features are disabled"));
}

void ImageGeneratorGUI::refill_selectors(const Catalogue& catalogue) {
    // A re-check after Save fills the trees again from the new engine's catalogue: the
    // user's picks and a search under way stay, where the catalogue still has them.
    DomainSelector* domains = layout_->domain_selector();
    StyleSelector* styles = layout_->style_selector();
    const std::string domain = domains->get_current_domain_robust();
    const std::string style = styles->get_current_style_robust();
    domains->populate_domain_tree(catalogue);
    styles->populate_style_tree(&catalogue);
    if (!domains->domain_search()->text().isEmpty()) domains->filter_domains();
    if (!styles->style_search()->text().isEmpty()) styles->filter_styles_tree();
    if (domain != "None") domains->select_value(domain);
    if (style != "none") styles->select_value(style);
}

void ImageGeneratorGUI::setup_fallback_controls() {
    layout_->domain_selector()->show_unavailable();
    busy_->set_domain_frame_state(false);
    layout_->style_selector()->show_unavailable();
    layout_->prompt_panel()->set_gemini_buttons_enabled(false);
    layout_->generation_panel()->set_zorblax_available(false);
    layout_->style_selector()->set_search_enabled(false);
}

void ImageGeneratorGUI::show_about() {
    DialogManager::show_dialog(QStringLiteral("About"), about_text(version_), QStringLiteral("info"), 800, 600, root_);
}

void ImageGeneratorGUI::show_api_issues() {
    QString text = api_troubleshooting_text();
    if (const QString warning = hf_model_warning(*session_); !warning.isEmpty()) {
        text = QStringLiteral("STABLE DIFFUSION MODEL\n\n") + warning + QStringLiteral("\n\n\n") + text;
    }
    if (const ServiceStatus* openai = session_->status(KeyedService::OpenAI); openai && !openai->warning.empty()) {
        text = QStringLiteral("DALL-E MODEL\n\n") + QString::fromStdString(openai->warning) + QStringLiteral("\n\n\n") + text;
    }
    DialogManager::show_dialog(QStringLiteral("API Troubleshooting"), text, QStringLiteral("info"), 800, 600, root_);
}

void ImageGeneratorGUI::load_from_history(const QString& prompt) {
    layout_->prompt_panel()->set_prompt(prompt);
    layout_->set_status(QStringLiteral("Prompt loaded from history"));
}

}  // namespace zorblax
