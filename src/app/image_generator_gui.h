#pragma once

#include "app/window_layout.h"
#include "credentials/validation_status.h"
#include "platform/image_metadata.h"
#include "gallery/gallery_record.h"
#include "services/generation.h"
#include "ui/generation_panel.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QMainWindow;
class QPoint;

namespace zorblax {

class Desktop;
class ErrorManager;
class GalleryController;
class GalleryPanel;
class GalleryRecorder;
class Handoff;
class ImageGenerator;
class OperationRunner;
class SettingsController;
class SettingsSources;
class TokenTools;

/** What the window takes from outside: the native desktop and how to build the
 *  engine (tests hand in one pointed at loopback fakes, or one that fails). */
struct AppContext {
    Desktop* desktop = nullptr;
    std::function<std::shared_ptr<ImageGenerator>()> make_engine;
    /** Where settings come from and the user file Edit > Settings saves to; null in
     *  tests that never save. */
    SettingsSources* sources = nullptr;
};

/** Which services the start-up checks (and later the token tools) found usable. */
struct ServiceAvailability {
    bool gemini = false;
    bool dalle = false;
    bool hf = false;
};

/** The main window's controller. WindowLayout places the widgets, OperationRunner
 *  runs one operation at a time on a worker, TokenTools carries out the Stable
 *  Diffusion indicator's menu; the controller wires the panels' requests to the
 *  engine and shows the outcomes.
 *
 *  Start-up runs as steps: the window is shown in its fallback look; once it has
 *  been painted, the gallery opens and initialize_generator builds the engine and
 *  runs the key checks, both on workers; then update_gui_with_generator fills the
 *  window; startup_finished() is emitted last. */
class ImageGeneratorGUI : public QObject {
    Q_OBJECT
public:
    ImageGeneratorGUI(QMainWindow* root, QString version, int width, int height, AppContext context);
    ~ImageGeneratorGUI() override;

    // Start-up.
    void initialize_generator();
    void update_gui_with_generator();
    void setup_fallback_controls();
    bool startup_done() const { return startup_done_; }
    /** After Settings were saved: a new engine from the settings now in effect and the
     *  start-up checks again; startup_finished() follows as at start. */
    void recheck_settings();

    // Generate Image and the busy state.
    void clear_prompt();
    void update_service_combo_availability();
    void set_loading_state(bool loading, const QString& message = QString());
    /** The busy state for a named operation: its name is what a cancel reports, its
     *  progress text gets the running seconds ("Generating image... 12 s"). */
    void begin_operation(const QString& name, const QString& progress, const QString& status);
    /** Cancel and Esc: stops the running operation; nothing when idle. */
    void cancel_operation();
    void set_domain_frame_state(bool enabled);
    void generate_image_threaded();
    void on_image_generated(const SavedImage& saved, const QString& prompt);
    void on_error(const QString& message);

    // Prompt assistant and Zorblax.
    void generate_random_prompt_threaded();
    void generate_prompt_threaded();
    /** A prompt Gemini wrote (random or enhanced): into the box and the history. */
    void on_prompt_written(const QString& prompt, const QString& status);
    void zorblax_with_clear();
    void zorblax_generation_threaded();

    // Viewer and history.
    /** File > Open Image...: the open dialog, then open_image_file. */
    void open_image();
    /** Reads the image file as an operation (busy state, Cancel) on a worker, then
     *  shows it in the viewer and restores what its parameters name (prompt, domain,
     *  style, service, prompt type) where they match; the status says what was
     *  restored and image_opened() follows. A file that cannot be shown (not an
     *  image, not a regular file): an error box, and nothing else changes. While
     *  another operation runs, only the status says why nothing opens. */
    void open_image_file(const QString& path);
    void copy_image();
    void show_in_folder();
    void save_image();
    void copy_current_prompt();
    void add_to_history(const QString& prompt);
    void load_from_history(const QString& prompt);

    // Gallery.
    /** Shows a gallery image in the Current Image tab. */
    void open_gallery_image(const GalleryRecord& record);
    /** Use This Prompt: the prompt, domain, style, service and prompt type come back. */
    void use_gallery_prompt(const GalleryRecord& record);
    GalleryController& gallery() const { return *gallery_; }
    GalleryPanel* gallery_panel() const { return gallery_panel_; }
    int gallery_tab() const { return gallery_tab_; }

    // Service indicators; the token tools report a new Stable Diffusion verdict here.
    void update_service_status_display();
    void show_hf_status_menu(const QPoint& global_position);
    void apply_hf_verdict(const TokenCheckResult& verdict);

    const WindowLayout& layout() const { return *layout_; }
    ImageGenerator* generator() const { return generator_.get(); }
    const std::shared_ptr<ImageGenerator>& engine() const { return generator_; }
    Desktop& desktop() const { return *desktop_; }
    OperationRunner& runner() const { return *runner_; }
    TokenTools& token_tools() const { return *token_tools_; }
    SettingsController& settings_controller() const { return *settings_controller_; }
    bool is_generating() const;
    const std::optional<ValidationStatus>& validation_status() const { return validation_status_; }
    const ServiceAvailability& availability() const { return availability_; }
    const QImage& current_image() const { return current_image_; }

protected:
    /** Image files dropped on the window open in the viewer; the first paint starts
     *  the work the first screen does not need. */
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    /** Start-up has ended, well or not; the window is in its working state. */
    void startup_finished();
    /** A generation saved an image (after the window shows it). */
    void image_saved(const zorblax::SavedImage& saved, const QString& prompt);
    /** An opened file is on show in the viewer (its absolute path). */
    void image_opened(const QString& path);

private:
    void create_menu_entries();
    void connect_panels();
    void after_gallery_opened(std::function<void()> next);
    void start_background_work();
    void finish_startup(std::shared_ptr<ImageGenerator> engine, const ValidationStatus& status);
    void show_elapsed(std::chrono::seconds elapsed);
    void fail_startup(const std::string& error);
    void show_about();
    void show_api_issues();
    /** The Service entry's refusal message, or empty when it may be used; with
     *  check_credentials also when its key has gone from the engine since. */
    QString service_refusal(const ServiceEntry& entry, bool check_credentials) const;
    QString hf_error_or(const QString& fallback) const;
    /** The end of open_image_file, on the window's thread. */
    void show_opened_image(const QString& path, const QImage& image, const std::optional<ImageParameters>& parameters);
    /** What was restored, as words for the status ("prompt", "domain", ...). */
    QStringList restore_parameters(const ImageParameters& parameters);
    /** Why the Stable Diffusion model will fail (not served), or empty. */
    QString hf_model_warning() const;
    /** Whether the setting a service needs works, by the last validation. */
    bool setting_usable(std::string_view setting) const;
    /** Why images cannot be saved where they go, or empty (the folder is made). */
    QString images_folder_problem() const;
    GenerationRequest make_request(const std::string& prompt, const std::string& image_type) const;
    /** The start checks the three Gemini operations share; false when refused. */
    bool gemini_operation_may_start(const QString& unavailable_first_line);
    /** On the worker: generates and saves the request's image, records it in the
     *  gallery and hands it to the window (on_image_generated). Touches no widget;
     *  throws as ImageGenerator::generate_complete_image does. Static, because the
     *  worker may outlive the window: `gui` is used only in the handed-over call,
     *  which the hand-off drops once the window is gone. */
    static void generate_and_hand_over(ImageGeneratorGUI* gui, ImageGenerator& engine, const GenerationRequest& request,
                                       const QString& shown, GalleryRecorder* recorder, const Handoff& back);
    void start_prompt_worker(std::function<std::string(ImageGenerator&, const CancelFlagPtr&)> request, const QString& success_status,
                             const QString& failure_prefix);

    QMainWindow* root_;
    QString version_;
    Desktop* desktop_;
    std::function<std::shared_ptr<ImageGenerator>()> make_engine_;
    std::unique_ptr<ErrorManager> error_manager_;
    std::unique_ptr<WindowLayout> layout_;
    OperationRunner* runner_;
    TokenTools* token_tools_;
    SettingsController* settings_controller_;
    std::shared_ptr<ImageGenerator> generator_;
    bool startup_done_ = false;
    ServiceAvailability availability_;
    std::optional<ValidationStatus> validation_status_;
    QImage current_image_;
    /** The parameters of the image on show, carried into Save Image copies. */
    std::optional<ImageParameters> current_parameters_;
    /** What the gallery knows of the current image; a Save Image copy is recorded from it. */
    std::optional<GalleryRecord> current_record_;
    GalleryPanel* gallery_panel_ = nullptr;
    GalleryController* gallery_ = nullptr;
    int gallery_tab_ = -1;
    QString progress_text_;
    bool background_started_ = false;
};

}  // namespace zorblax
