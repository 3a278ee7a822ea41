#pragma once

#include "app/window_layout.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QMainWindow;

namespace zorblax {

class BusyState;
struct Catalogue;
class CurrentImage;
class DescriptionController;
class FigureExportController;
class Desktop;
class ErrorManager;
class GalleryController;
class GenerationController;
class ImageFileController;
class ImageGenerator;
class KeyStore;
class TaskRunner;
class PromptAssistant;
class QueueController;
class RememberedOptions;
class Session;
class SettingsController;
class SettingsStore;
struct ServiceSettings;
class TokenTools;
struct ValidationStatus;

/** What the window takes from outside: the native desktop and how to build the
 *  engine (tests hand in one pointed at loopback fakes, or one that fails). */
struct AppContext {
    Desktop* desktop = nullptr;
    /** Builds the engine, on a worker, from the settings store's snapshot. */
    std::function<std::shared_ptr<ImageGenerator>(const ServiceSettings&)> make_engine;
    /** Where settings come from and the user file Edit > Settings saves to; null in
     *  tests that never save (the process environment alone then gives the settings). */
    SettingsStore* sources = nullptr;
    /** The desktop's keyring for the keys typed in Settings; null: keys go to the
     *  settings file (tests without a Secret Service of their own). */
    KeyStore* keys = nullptr;
};

/** The main window's controller. It builds the parts and wires them: WindowLayout
 *  places the widgets, the Session holds the engine and the key checks, the
 *  TaskRunner with its BusyState runs one operation at a time on a worker, the
 *  CurrentImage holds the image on show, and the feature controllers (generation,
 *  prompt assistant, image files, gallery, token tools, settings) carry out what the
 *  menus and panels ask for. None of them sees this class.
 *
 *  Start-up runs as steps: the window is shown in its fallback look; once it has
 *  been painted, the keyring is read (its answer comes through the event loop), then
 *  the gallery opens and the engine is built and the key checks run, both on workers; then the window is filled from the session; startup_finished()
 *  is emitted last. */
class ImageGeneratorGUI : public QObject {
    Q_OBJECT
public:
    ImageGeneratorGUI(QMainWindow* root, QString version, int width, int height, AppContext context);
    ~ImageGeneratorGUI() override;

    bool startup_done() const { return startup_done_; }
    const WindowLayout& layout() const { return *layout_; }
    Session& session() const { return *session_; }
    TaskRunner& runner() const { return *runner_; }
    BusyState& busy() const { return *busy_; }
    const CurrentImage& current_image() const { return *current_image_; }
    GenerationController& generation() const { return *generation_; }
    PromptAssistant& prompt_assistant() const { return *prompt_assistant_; }
    ImageFileController& image_files() const { return *image_files_; }
    GalleryController& gallery() const { return *gallery_; }
    QueueController& queue() const { return *queue_; }
    DescriptionController& descriptions() const { return *descriptions_; }
    FigureExportController& figure_export() const { return *figure_export_; }
    TokenTools& token_tools() const { return *token_tools_; }
    SettingsController& settings_controller() const { return *settings_controller_; }

protected:
    /** The first paint starts the work the first screen does not need. */
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    /** Start-up has ended, well or not; the window is in its working state. */
    void startup_finished();

private:
    void create_menu_entries();
    void connect_panels();
    void initialize_generator();
    /** After Settings were saved: a new engine from the settings now in effect and the
     *  start-up checks again; startup_finished() follows as at start. */
    void recheck_settings();
    void after_gallery_opened(std::function<void()> next);
    void start_background_work();
    void finish_startup(std::shared_ptr<ImageGenerator> engine, const ValidationStatus& status);
    void fail_startup(const std::string& error);
    void update_gui_with_generator();
    /** The domain and style trees from this catalogue, keeping the picks and searches. */
    void refill_selectors(const Catalogue& catalogue);
    void setup_fallback_controls();
    void show_about();
    void show_api_issues();
    void load_from_history(const QString& prompt);

    QMainWindow* root_;
    QString version_;
    Desktop* desktop_;
    std::function<std::shared_ptr<ImageGenerator>(const ServiceSettings&)> make_engine_;
    SettingsStore* store_;
    std::unique_ptr<ErrorManager> error_manager_;
    std::unique_ptr<WindowLayout> layout_;
    Session* session_;
    TaskRunner* runner_;
    BusyState* busy_;
    CurrentImage* current_image_;
    GalleryController* gallery_ = nullptr;
    GenerationController* generation_ = nullptr;
    PromptAssistant* prompt_assistant_ = nullptr;
    ImageFileController* image_files_ = nullptr;
    DescriptionController* descriptions_ = nullptr;
    QueueController* queue_ = nullptr;
    FigureExportController* figure_export_ = nullptr;
    TokenTools* token_tools_ = nullptr;
    SettingsController* settings_controller_ = nullptr;
    RememberedOptions* remembered_options_ = nullptr;
    std::uint64_t checks_ = 0;  ///< the running key checks' task
    bool startup_done_ = false;
    bool background_started_ = false;
};

}  // namespace zorblax
