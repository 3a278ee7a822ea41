#include "app/image_generator_gui.h"

#include "platform/console_log.h"
#include "platform/resources.h"
#include "services/image_generator.h"
#include "ui/dialog_manager.h"
#include "ui/domain_selector.h"
#include "ui/error_manager.h"
#include "ui/generation_panel.h"
#include "ui/help_texts.h"
#include "ui/image_viewer.h"
#include "ui/prompt_history.h"
#include "ui/prompt_panel.h"
#include "ui/service_indicators.h"
#include "ui/style_selector.h"
#include "ui/wheel_scroll_area.h"

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace zorblax {

ImageGeneratorGUI::ImageGeneratorGUI(QMainWindow* root, QString version, int width, int height, AppContext context)
    : QObject(root),
      root_(root),
      width_(width),
      height_(height),
      version_(std::move(version)),
      desktop_(context.desktop),
      make_engine_(std::move(context.make_engine)),
      error_manager_(new ErrorManager(root)),
      post_(std::make_shared<UiPost>(this)) {
    DialogManager::set_desktop(desktop_);
    const QIcon icon(QString::fromStdString(resource_path("images/icon.ico").string()));
    if (!icon.isNull()) root_->setWindowIcon(icon);

    setup_gui();
    status_label_->setText(QStringLiteral("Initializing and validating API keys..."));
    show_progress(QStringLiteral("Initializing..."), true);
    if (root_->isVisible()) QCoreApplication::processEvents();
    QTimer::singleShot(100, this, &ImageGeneratorGUI::initialize_generator);
}

ImageGeneratorGUI::~ImageGeneratorGUI() {
    post_->close();
    delete error_manager_;
}

void ImageGeneratorGUI::setup_gui() {
    root_->setWindowTitle(QStringLiteral("Zorblax Me Image Generater ") + version_);
    root_->resize(width_, height_);
    root_->setMinimumSize(width_, height_);
    create_menu_bar();

    auto* central = new QWidget(root_);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* main_area = new QWidget(central);
    auto* main_layout = new QHBoxLayout(main_area);
    main_layout->setContentsMargins(10, 10, 10, 10);
    auto* split = new QSplitter(Qt::Horizontal, main_area);
    split->setChildrenCollapsible(false);
    auto* left = new QWidget(split);
    auto* right = new QWidget(split);
    split->addWidget(left);
    split->addWidget(right);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    main_layout->addWidget(split);
    layout->addWidget(main_area, 1);
    auto* bar = new QWidget(central);
    layout->addWidget(bar);
    root_->setCentralWidget(central);

    setup_left_panel(left);
    setup_right_panel(right);
    setup_status_bar(bar);

    if (generator_) {
        domain_selector_->populate_domain_tree(generator_->catalogue());
        style_selector_->populate_style_tree(&generator_->catalogue());
    } else {
        setup_fallback_controls();
    }
    update_word_count();
}

void ImageGeneratorGUI::create_menu_bar() {
    QMenuBar* bar = root_->menuBar();
    QMenu* file = bar->addMenu(QStringLiteral("File"));
    file->setTearOffEnabled(false);
    // Entries that open a modal box are queued: the box's own event loop must not run
    // while the menu is still handling the click that chose the entry.
    QAction* save =
        file->addAction(QStringLiteral("Save Image"), this, &ImageGeneratorGUI::save_image, Qt::QueuedConnection);
    save->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
    QAction* exit = file->addAction(QStringLiteral("Exit"), qApp, &QCoreApplication::quit);
    exit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    QMenu* edit = bar->addMenu(QStringLiteral("Edit"));
    QAction* clear = edit->addAction(QStringLiteral("Clear Prompt"), this, &ImageGeneratorGUI::clear_prompt);
    clear->setShortcut(QKeySequence(QStringLiteral("Ctrl+L")));
    QMenu* help = bar->addMenu(QStringLiteral("Help"));
    help->addAction(QStringLiteral("API Troubleshooting"), this, &ImageGeneratorGUI::show_api_issues,
                    Qt::QueuedConnection);
    help->addAction(QStringLiteral("About"), this, &ImageGeneratorGUI::show_about, Qt::QueuedConnection);
    for (QAction* action : {save, exit, clear}) action->setShortcutContext(Qt::WindowShortcut);
}

void ImageGeneratorGUI::setup_left_panel(QWidget* pane) {
    auto* pane_layout = new QVBoxLayout(pane);
    pane_layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new WheelScrollArea(pane);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setWidgetResizable(true);
    scroll->verticalScrollBar()->setSingleStep(20);
    scroll->setFixedWidth(700 + scroll->verticalScrollBar()->sizeHint().width());
    pane_layout->addWidget(scroll);

    auto* content = new QWidget(scroll);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    domain_selector_ = new DomainSelector(content);
    style_selector_ = new StyleSelector(content);
    prompt_panel_ = new PromptPanel(content);
    generation_panel_ = new GenerationPanel(content);
    layout->addWidget(domain_selector_);
    layout->addWidget(style_selector_, 1);
    layout->addWidget(prompt_panel_);
    layout->addWidget(generation_panel_);
    scroll->setWidget(content);

    connect(prompt_panel_->random_prompt_btn(), &QPushButton::clicked, this,
            &ImageGeneratorGUI::generate_random_prompt_threaded);
    connect(prompt_panel_->generate_prompt_btn(), &QPushButton::clicked, this,
            &ImageGeneratorGUI::generate_prompt_threaded);
    connect(prompt_panel_->clear_btn(), &QPushButton::clicked, this, &ImageGeneratorGUI::clear_prompt);
    connect(generation_panel_->generate_btn(), &QPushButton::clicked, this,
            &ImageGeneratorGUI::generate_image_threaded);
    connect(generation_panel_->zorblax_btn(), &QPushButton::clicked, this, &ImageGeneratorGUI::zorblax_with_clear);
}

void ImageGeneratorGUI::setup_right_panel(QWidget* pane) {
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    notebook_ = new QTabWidget(pane);
    image_viewer_ = new ImageViewer(notebook_);
    prompt_history_ = new PromptHistory(notebook_);
    notebook_->addTab(image_viewer_, QStringLiteral("Current Image"));
    notebook_->addTab(prompt_history_, QStringLiteral("Prompt History"));
    layout->addWidget(notebook_);
    connect(image_viewer_, &ImageViewer::save_requested, this, &ImageGeneratorGUI::save_image);
    connect(image_viewer_, &ImageViewer::copy_prompt_requested, this, &ImageGeneratorGUI::copy_current_prompt);
    connect(prompt_history_, &PromptHistory::prompt_chosen, this, &ImageGeneratorGUI::load_from_history);
    connect(prompt_history_, &PromptHistory::history_cleared, this,
            [this] { status_label_->setText(QStringLiteral("History cleared")); });
}

void ImageGeneratorGUI::setup_status_bar(QWidget* bar) {
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(5);
    status_label_ = new QLabel(QStringLiteral("Ready"), bar);
    status_label_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    status_label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    progress_label_ = new QLabel(bar);
    progress_label_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    progress_label_->setAutoFillBackground(true);
    progress_label_->setFixedWidth(QFontMetrics(progress_label_->font()).horizontalAdvance(QLatin1Char('0')) * 20 + 8);
    service_indicators_ = new ServiceIndicators(bar);
    layout->addWidget(status_label_, 1);
    layout->addWidget(progress_label_);
    layout->addWidget(service_indicators_);
    connect(service_indicators_, &ServiceIndicators::hf_menu_requested, this,
            &ImageGeneratorGUI::show_hf_status_menu);
    connect(service_indicators_, &ServiceIndicators::refresh_token_requested, this,
            &ImageGeneratorGUI::refresh_hf_token_status);
    connect(service_indicators_, &ServiceIndicators::debug_token_requested, this,
            &ImageGeneratorGUI::debug_hf_token_validation);
    connect(service_indicators_, &ServiceIndicators::test_token_requested, this,
            &ImageGeneratorGUI::test_hf_token_with_generation);
    QTimer::singleShot(1000, this, &ImageGeneratorGUI::update_service_status_display);
}

void ImageGeneratorGUI::show_progress(const QString& text, bool busy) {
    progress_label_->setText(text);
    QPalette palette = progress_label_->palette();
    palette.setColor(QPalette::Window, busy ? QColor(QStringLiteral("lightblue"))
                                            : QApplication::palette().color(QPalette::Button));
    progress_label_->setPalette(palette);
}

void ImageGeneratorGUI::initialize_generator() {
    try {
        generator_ = make_engine_();
        const ValidationStatus status = generator_->api_config().initialize_apis();
        gemini_permanently_available_ = status.gemini.available;
        dalle_permanently_available_ = status.openai.available;
        hf_permanently_available_ = status.huggingface.available;
        const auto missing = [](const ServiceStatus& s) { return !s.available && !s.error.empty(); };
        if (missing(status.gemini) || missing(status.openai) || missing(status.huggingface)) {
            QTimer::singleShot(500, this, [this] {
                DialogManager::show_dialog(QStringLiteral("API Configuration Issues"), startup_warning_text(),
                                           QStringLiteral("warning"), 800, 600, root_);
            });
        }
        init_successful_ = true;
        validation_status_ = status;
        show_progress(QString(), false);
        QTimer::singleShot(100, this, &ImageGeneratorGUI::update_gui_with_generator);
    } catch (const std::exception& e) {
        error_manager_->add_error("Fatal Initialization Error",
                                  std::string("Complete initialisation failure.\n\nError: ") + e.what(), "error");
        generator_.reset();
        init_successful_ = false;
        gemini_permanently_available_ = dalle_permanently_available_ = hf_permanently_available_ = false;
        show_progress(QString(), false);
        status_label_->setText(QStringLiteral("Initialization failed - check configuration"));
        QTimer::singleShot(100, this, [this] {
            setup_fallback_controls();
            error_manager_->show_pending_errors();
        });
    }
}

void ImageGeneratorGUI::update_gui_with_generator() {
    if (!generator_) return;
    domain_selector_->populate_domain_tree(generator_->catalogue());
    style_selector_->populate_style_tree(&generator_->catalogue());
    const bool gemini = gemini_permanently_available_;
    for (QPushButton* b : {prompt_panel_->random_prompt_btn(), prompt_panel_->generate_prompt_btn(),
                           generation_panel_->zorblax_btn()}) {
        b->setEnabled(gemini);
    }
    set_domain_frame_state(gemini);
    style_selector_->set_search_enabled(gemini);
    status_label_->setText(gemini ? QStringLiteral("Generator initialised - All available services ready")
                                  : QStringLiteral("Generator initialised - Pollinations ready, but "
                                                   "Gemini-dependent features are disabled"));
    update_service_combo_availability();
}

void ImageGeneratorGUI::setup_fallback_controls() {
    domain_selector_->show_unavailable();
    set_domain_frame_state(false);
    style_selector_->show_unavailable();
    for (QPushButton* b : {prompt_panel_->random_prompt_btn(), prompt_panel_->generate_prompt_btn(),
                           generation_panel_->zorblax_btn()}) {
        b->setEnabled(false);
    }
    style_selector_->set_search_enabled(false);
}

void ImageGeneratorGUI::show_about() {
    DialogManager::show_dialog(QStringLiteral("About"), about_text(version_), QStringLiteral("info"), 800, 600, root_);
}

void ImageGeneratorGUI::show_api_issues() {
    DialogManager::show_dialog(QStringLiteral("API Troubleshooting"), api_troubleshooting_text(),
                               QStringLiteral("info"), 800, 600, root_);
}

QTextEdit* ImageGeneratorGUI::prompt_text() const { return prompt_panel_->prompt_text(); }
QComboBox* ImageGeneratorGUI::service_combo() const { return generation_panel_->service_combo(); }
QComboBox* ImageGeneratorGUI::format_combo() const { return generation_panel_->format_combo(); }

}  // namespace zorblax
