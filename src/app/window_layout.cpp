#include "app/window_layout.h"

#include "app/font_warmup.h"
#include "ui/domain_selector.h"
#include "ui/elided_label.h"
#include "ui/generation_panel.h"
#include "ui/image_info_panel.h"
#include "ui/image_strip.h"
#include "ui/image_viewer.h"
#include "ui/on_demand_tab.h"
#include "ui/prompt_history.h"
#include "ui/prompt_panel.h"
#include "ui/service_indicators.h"
#include "ui/style_selector.h"
#include "ui/wheel_scroll_area.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace zorblax {

QSize fitted_window_size(QSize wanted, QSize available) {
    if (available.isEmpty()) return wanted;
    // The frame (title bar, borders) comes on top of the size set here and is not
    // known before the window is shown; this much room is kept for it.
    constexpr QSize kFrameAllowance(16, 40);
    return wanted.boundedTo((available - kFrameAllowance).expandedTo(QSize(1, 1)));
}

WindowLayout::WindowLayout(QMainWindow* root, const QString& title, int width, int height) : root_(root) {
    root_->setWindowTitle(title);
    const QScreen* screen = root_->screen();
    const QSize size = fitted_window_size(QSize(width, height), screen ? screen->availableGeometry().size() : QSize());
    root_->resize(size);
    root_->setMinimumSize(size);
    build_menus();

    auto* central = new QWidget(root_);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* main_area = new QWidget(central);
    auto* main_layout = new QHBoxLayout(main_area);
    main_layout->setContentsMargins(10, 5, 10, 5);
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

    // Nothing above measures text. The panes do: fontconfig's configuration, loaded on
    // a worker since the app started, must be there first, or this thread loads it too.
    await_font_warmup();
    build_left_pane(left);
    build_right_pane(right);
    build_status_bar(bar);
}

void WindowLayout::build_menus() {
    QMenuBar* bar = root_->menuBar();
    for (const QString& title : {QStringLiteral("File"), QStringLiteral("Edit"), QStringLiteral("Help")}) {
        bar->addMenu(title)->setTearOffEnabled(false);
    }
}

QMenu* WindowLayout::menu(const QString& title) const {
    QMenuBar* bar = root_->menuBar();
    for (QAction* action : bar->actions()) {
        if (action->menu() && action->text() == title) return action->menu();
    }
    QMenu* added = bar->addMenu(title);
    added->setTearOffEnabled(false);
    return added;
}

void WindowLayout::build_left_pane(QWidget* pane) {
    auto* pane_layout = new QVBoxLayout(pane);
    pane_layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new WheelScrollArea(pane);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidgetResizable(true);
    scroll->verticalScrollBar()->setSingleStep(20);
    scroll->setFixedWidth(700 + scroll->verticalScrollBar()->sizeHint().width());
    pane_layout->addWidget(scroll);

    auto* content = new QWidget(scroll);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(5, 0, 5, 0);
    layout->setSpacing(5);
    domain_selector_ = new DomainSelector(content);
    style_selector_ = new StyleSelector(content);
    prompt_panel_ = new PromptPanel(content);
    generation_panel_ = new GenerationPanel(content);
    // Both trees share the spare height, so a tall window shows more of each.
    layout->addWidget(domain_selector_, 1);
    layout->addWidget(style_selector_, 1);
    layout->addWidget(prompt_panel_);
    layout->addWidget(generation_panel_);
    scroll->setWidget(content);
    // The buttons stay under the scroll area, in sight however far the options open.
    // Its edges line up with the sections above it, inside the scroll bar's room.
    auto* pinned = new QVBoxLayout;
    pinned->setContentsMargins(5, 0, 5 + scroll->verticalScrollBar()->sizeHint().width(), 0);
    pinned->addWidget(generation_panel_->take_generation_box());
    pane_layout->addLayout(pinned);
    // Opened at the foot of a short pane, "More Options" is scrolled into view; queued,
    // so the content has grown by the opened fields first.
    GenerationPanel* options = generation_panel_;
    QObject::connect(options->more_button(), &QToolButton::toggled, scroll, [scroll, options](bool open) {
        if (!open) return;
        QMetaObject::invokeMethod(scroll, [scroll, options] { scroll->ensureWidgetVisible(options, 0, 0); },
                                  Qt::QueuedConnection);
    });
}

void WindowLayout::build_right_pane(QWidget* pane) {
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    notebook_ = new QTabWidget(pane);
    // The Current Image tab: the viewer, the strip of a click's images, and under them
    // the collapsible info panel.
    auto* current = new QWidget(notebook_);
    auto* current_layout = new QVBoxLayout(current);
    current_layout->setContentsMargins(0, 0, 0, 0);
    current_layout->setSpacing(0);
    image_viewer_ = new ImageViewer(current);
    image_info_panel_ = new ImageInfoPanel(current);
    image_strip_ = new ImageStrip(current);
    current_layout->addWidget(image_viewer_, 1);
    current_layout->addWidget(image_strip_);
    current_layout->addWidget(image_info_panel_);
    prompt_history_ = new PromptHistory(notebook_);
    notebook_->addTab(current, QStringLiteral("Current Image"));
    notebook_->addTab(prompt_history_, QStringLiteral("Prompt History"));
    layout->addWidget(notebook_);
}

int WindowLayout::add_tab(QWidget* page, const QString& title) const { return notebook_->addTab(page, title); }

OnDemandTab* WindowLayout::add_tab_on_demand(const QString& title, std::function<QWidget*()> build,
                                             QObject* owner) const {
    return new OnDemandTab(notebook_, title, std::move(build), owner);
}

void WindowLayout::show_tab(int index) const { notebook_->setCurrentIndex(index); }

void WindowLayout::build_status_bar(QWidget* bar) {
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(5);
    status_label_ = new ElidedLabel(QStringLiteral("Ready"), bar);
    status_label_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    status_label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A label asks for the width of its whole text; a long status would squeeze the
    // fixed-width key indicators over one another. It is cut with "…" instead.
    status_label_->setMinimumWidth(QFontMetrics(status_label_->font()).horizontalAdvance(QLatin1Char('0')) * 12);
    progress_label_ = new QLabel(bar);
    progress_label_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    progress_label_->setAutoFillBackground(true);
    // Wide enough for the longest progress text with its seconds ("Generating image... 120 s").
    progress_label_->setFixedWidth(QFontMetrics(progress_label_->font()).horizontalAdvance(QLatin1Char('0')) * 26 + 8);
    cancel_button_ = new QPushButton(QStringLiteral("Cancel"), bar);
    cancel_button_->setEnabled(false);
    cancel_button_->setToolTip(QStringLiteral("Stop the running operation (Esc)"));
    service_indicators_ = new ServiceIndicators(bar);
    layout->addWidget(status_label_, 1);
    layout->addWidget(progress_label_);
    layout->addWidget(cancel_button_);
    layout->addWidget(service_indicators_);
}

void WindowLayout::set_status(const QString& text) const {
    status_label_->setText(text);
    status_label_->setToolTip(text);  // the whole text when the window cuts it
}

void WindowLayout::show_progress(const QString& text, bool busy) const {
    progress_label_->setText(text);
    QPalette palette = progress_label_->palette();
    palette.setColor(QPalette::Window, busy ? QColor(QStringLiteral("lightblue"))
                                            : QApplication::palette().color(QPalette::Button));
    progress_label_->setPalette(palette);
}

}  // namespace zorblax
