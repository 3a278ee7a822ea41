#pragma once

#include <QWidget>

#include <cstdint>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QProgressBar;
class QPushButton;

namespace zorblax {

class GalleryModel;

/** The Gallery tab: a search box, a service and a shape filter and a grid of thumbnails over a
 *  GalleryModel, newest first. It shows what it is given and emits intent with the
 *  record's id; the controller acts (files, clipboard, the other tabs). */
class GalleryPanel : public QWidget {
    Q_OBJECT
public:
    explicit GalleryPanel(QWidget* parent = nullptr);

    /** The model to show; the panel filters it as the user types. Not owned. */
    void set_model(GalleryModel* model);
    /** A line above the grid (why the gallery cannot be kept, what a scan found); empty hides it. */
    void show_notice(const QString& text);
    QString notice() const;
    /** The gallery cannot be used: the grid and search are disabled and the reason shown. */
    void set_unavailable(const QString& reason);
    /** The gallery can be looked at but not changed: the notice says why, Add Folder is off. */
    void set_read_only(const QString& reason);

    /** A folder scan under way: done of total, with a Cancel button; total < 0 hides it. */
    void show_scan_progress(int done, int total);

    /** Whether the menu's Describe can run; the reason shows as its tooltip when not. */
    void set_describe_available(bool available, const QString& why_not);
    /** The ids of the selected images, the current one first. */
    std::vector<std::int64_t> selected_ids() const;
    /** Selects every image that matches the search and filters, also those the grid has
     *  not read yet (Ctrl+A in the grid). */
    void select_all();

    QLineEdit* search_box() const { return search_; }
    QComboBox* service_filter() const { return service_; }
    /** All sizes, Landscape, Portrait, then each listed ratio. */
    QComboBox* shape_filter() const { return shape_; }
    QListView* view() const { return view_; }
    QPushButton* add_folder_button() const { return add_folder_; }

signals:
    void open_requested(std::int64_t id);
    void use_prompt_requested(std::int64_t id);
    /** "Same Seed": the image's seed into the seed field, nothing else. */
    void same_seed_requested(std::int64_t id);
    void copy_prompt_requested(std::int64_t id);
    void copy_image_requested(std::int64_t id);
    void copy_with_alt_text_requested(std::int64_t id);
    void show_in_folder_requested(std::int64_t id);
    void remove_requested(std::int64_t id);
    void trash_requested(std::int64_t id);
    void add_folder_requested();
    void cancel_scan_requested();
    /** Describe for these images (one, or all that are selected). */
    void describe_requested(const std::vector<std::int64_t>& ids);
    /** Export... for the selected images. */
    void export_requested(const std::vector<std::int64_t>& ids);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply_filter();
    void show_context_menu(const QPoint& pos);

    GalleryModel* model_ = nullptr;
    QLineEdit* search_;
    QComboBox* service_;
    QComboBox* shape_;
    QPushButton* add_folder_;
    QLabel* notice_;
    QWidget* scan_row_;
    QProgressBar* scan_progress_;
    QListView* view_;
    bool describe_available_ = false;
    QString describe_why_not_;
};

}  // namespace zorblax
