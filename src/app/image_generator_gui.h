#pragma once

#include "credentials/validation_status.h"
#include "platform/ui_post.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QComboBox;
class QLabel;
class QMainWindow;
class QPoint;
class QPushButton;
class QTabWidget;
class QTextEdit;
class QWidget;

namespace zorblax {

class Desktop;
class DomainSelector;
class ErrorManager;
class GenerationPanel;
class ImageGenerator;
class ImageViewer;
class PromptHistory;
class PromptPanel;
class ServiceIndicators;
class StyleSelector;

/** What the window takes from outside: the native desktop and how to build the
 *  engine (tests hand in one pointed at loopback fakes, or one that fails). */
struct AppContext {
    Desktop* desktop = nullptr;
    std::function<std::shared_ptr<ImageGenerator>()> make_engine;
};

/** The main window's controller: builds the layout from the panels, runs start-up
 *  and the operations the buttons start, and wires panels to the engine. At most one
 *  worker runs at a time; it gets copies of its inputs and posts results back. */
class ImageGeneratorGUI : public QObject {
    Q_OBJECT
public:
    ImageGeneratorGUI(QMainWindow* root, QString version, int width, int height, AppContext context);
    ~ImageGeneratorGUI() override;

    // Start-up and window.
    void initialize_generator();
    void update_gui_with_generator();
    void setup_fallback_controls();
    void show_about();
    void show_api_issues();

    // Prompt panel and Generate Image.
    void update_word_count();
    void clear_prompt();
    void update_service_combo_availability();
    void set_loading_state(bool loading, const QString& message = QString());
    void set_domain_frame_state(bool enabled);
    void generate_image_threaded();
    void on_image_generated(const QImage& image, const QString& prompt);
    void on_error(const QString& message);

    // Prompt assistant and Zorblax.
    void generate_random_prompt_threaded();
    void on_prompt_generated(const QString& prompt);
    void generate_prompt_threaded();
    void on_prompt_enhanced(const QString& prompt);
    void zorblax_with_clear();
    void zorblax_generation_threaded();
    void select_random_domain_in_tree(const std::string& domain);
    void select_random_style_in_tree(const std::string& style);

    // Viewer and history.
    void save_image();
    void copy_current_prompt();
    void add_to_history(const QString& prompt);
    void load_from_history(const QString& prompt);
    void clear_history();

    // Service indicators and token tools.
    void update_service_status_display();
    void show_hf_status_menu(const QPoint& global_position);
    void refresh_hf_token_status();
    void debug_hf_token_validation();
    void test_hf_token_with_generation();

    // State, read by the panels' owners and by tests.
    QMainWindow* root() const { return root_; }
    ImageGenerator* generator() const { return generator_.get(); }
    bool init_successful() const { return init_successful_; }
    bool is_generating() const { return is_generating_; }
    const std::optional<ValidationStatus>& validation_status() const { return validation_status_; }
    bool gemini_permanently_available() const { return gemini_permanently_available_; }
    bool dalle_permanently_available() const { return dalle_permanently_available_; }
    bool hf_permanently_available() const { return hf_permanently_available_; }
    const QImage& current_image() const { return current_image_; }
    ErrorManager* error_manager() const { return error_manager_; }

    QLabel* status_label() const { return status_label_; }
    QLabel* progress_label() const { return progress_label_; }
    QTabWidget* notebook() const { return notebook_; }
    PromptPanel* prompt_panel() const { return prompt_panel_; }
    GenerationPanel* generation_panel() const { return generation_panel_; }
    DomainSelector* domain_selector() const { return domain_selector_; }
    StyleSelector* style_selector() const { return style_selector_; }
    ImageViewer* image_viewer() const { return image_viewer_; }
    PromptHistory* prompt_history() const { return prompt_history_; }
    ServiceIndicators* service_indicators() const { return service_indicators_; }
    QTextEdit* prompt_text() const;
    QComboBox* service_combo() const;
    QComboBox* format_combo() const;

private:
    /** A Service list entry resolved: its service key, or the message that refuses it. */
    struct ServiceResolution {
        std::string service;
        QString refusal;
    };

    void setup_gui();
    void create_menu_bar();
    void setup_left_panel(QWidget* pane);
    void setup_right_panel(QWidget* pane);
    void setup_status_bar(QWidget* bar);
    void show_progress(const QString& text, bool busy);
    QString prompt_box_text() const;
    void start_worker(std::function<void()> work);
    ServiceResolution resolve_service(const QString& label) const;
    /** Runs a Gemini request on a worker; its text goes to on_success, an engine error
     *  to on_error as it is, any other failure behind the prefix. */
    void start_prompt_worker(std::function<std::string(ImageGenerator&)> request,
                             void (ImageGeneratorGUI::*on_success)(const QString&), const QString& failure_prefix);
    /** The start checks the three Gemini operations share; false when refused. */
    bool gemini_operation_may_start(const QString& unavailable_first_line);
    /** Warns and returns true while an operation runs; the token tools then stay off. */
    bool refuse_token_tool_while_busy();
    /** The token test's generation and its outcome box. */
    void run_token_test();

    QMainWindow* root_;
    int width_;
    int height_;
    QString version_;
    Desktop* desktop_;
    std::function<std::shared_ptr<ImageGenerator>()> make_engine_;
    std::shared_ptr<ImageGenerator> generator_;
    bool init_successful_ = false;
    ErrorManager* error_manager_;
    QImage current_image_;
    bool is_generating_ = false;
    bool gemini_permanently_available_ = false;
    bool dalle_permanently_available_ = false;
    bool hf_permanently_available_ = false;
    std::optional<ValidationStatus> validation_status_;
    std::shared_ptr<UiPost> post_;

    QLabel* status_label_ = nullptr;
    QLabel* progress_label_ = nullptr;
    QTabWidget* notebook_ = nullptr;
    PromptPanel* prompt_panel_ = nullptr;
    GenerationPanel* generation_panel_ = nullptr;
    DomainSelector* domain_selector_ = nullptr;
    StyleSelector* style_selector_ = nullptr;
    ImageViewer* image_viewer_ = nullptr;
    PromptHistory* prompt_history_ = nullptr;
    ServiceIndicators* service_indicators_ = nullptr;
};

/** True while a worker thread started by the window is still running; the process
 *  ends without waiting for it. */
bool worker_running();

}  // namespace zorblax
