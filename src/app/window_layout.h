#pragma once

#include <QString>

#include <functional>

class QLabel;
class QMainWindow;
class QMenu;
class QObject;
class QPushButton;
class QSize;
class QTabWidget;
class QWidget;

namespace zorblax {

class DomainSelector;
class GenerationPanel;
class ImageInfoPanel;
class ImageStrip;
class ImageViewer;
class OnDemandTab;
class PromptHistory;
class PromptPanel;
class ServiceIndicators;
class StyleSelector;

/** The window's first and minimum size: `wanted`, or less where the screen's
 *  available area (less room for the frame) is smaller. An empty area: `wanted`. */
QSize fitted_window_size(QSize wanted, QSize available);

/** Builds the main window and owns where everything sits: the menus, the left pane's
 *  sections in their scroll area, the notebook on the right and the status bar. It
 *  only places widgets; the controller wires their requests.
 *
 *  Features add themselves here: `add_tab` for a notebook page, `menu` for an entry in
 *  one of the menus (created on first use, after the existing ones). */
class WindowLayout {
public:
    WindowLayout(QMainWindow* root, const QString& title, int width, int height);
    WindowLayout(const WindowLayout&) = delete;
    WindowLayout& operator=(const WindowLayout&) = delete;

    QMainWindow* root() const { return root_; }
    /** The menu with this title ("File", "Edit", "Help", or a new one added at the end). */
    QMenu* menu(const QString& title) const;
    /** Adds a page at the end of the notebook; its index. */
    int add_tab(QWidget* page, const QString& title) const;
    /** Adds a tab at the end of the notebook whose page `build` makes the first time it
     *  is shown or asked for (OnDemandTab::page()). `owner` is what `build` uses: the
     *  tab builds nothing once it is gone. */
    OnDemandTab* add_tab_on_demand(const QString& title, std::function<QWidget*()> build, QObject* owner) const;
    /** Shows the page (the Current Image tab is index 0). */
    void show_tab(int index) const;

    void set_status(const QString& text) const;
    /** The progress text; light blue behind it while busy, the button colour at rest. */
    void show_progress(const QString& text, bool busy) const;

    PromptPanel* prompt_panel() const { return prompt_panel_; }
    GenerationPanel* generation_panel() const { return generation_panel_; }
    DomainSelector* domain_selector() const { return domain_selector_; }
    StyleSelector* style_selector() const { return style_selector_; }
    ImageViewer* image_viewer() const { return image_viewer_; }
    /** Under the viewer: the images of the last click of several. */
    ImageStrip* image_strip() const { return image_strip_; }
    /** Under the viewer in the Current Image tab. */
    ImageInfoPanel* image_info_panel() const { return image_info_panel_; }
    PromptHistory* prompt_history() const { return prompt_history_; }
    ServiceIndicators* service_indicators() const { return service_indicators_; }
    QTabWidget* notebook() const { return notebook_; }
    QLabel* status_label() const { return status_label_; }
    QLabel* progress_label() const { return progress_label_; }
    /** Cancel, beside the progress text; enabled only while an operation runs. */
    QPushButton* cancel_button() const { return cancel_button_; }

private:
    void build_menus();
    void build_left_pane(QWidget* pane);
    void build_right_pane(QWidget* pane);
    void build_status_bar(QWidget* bar);

    QMainWindow* root_;
    PromptPanel* prompt_panel_ = nullptr;
    GenerationPanel* generation_panel_ = nullptr;
    DomainSelector* domain_selector_ = nullptr;
    StyleSelector* style_selector_ = nullptr;
    ImageViewer* image_viewer_ = nullptr;
    ImageInfoPanel* image_info_panel_ = nullptr;
    ImageStrip* image_strip_ = nullptr;
    PromptHistory* prompt_history_ = nullptr;
    ServiceIndicators* service_indicators_ = nullptr;
    QTabWidget* notebook_ = nullptr;
    QLabel* status_label_ = nullptr;
    QLabel* progress_label_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
};

}  // namespace zorblax
