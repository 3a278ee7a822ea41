/*
 * Builds the gallery's widgets and turns clicks, keys and menu choices into signals that carry
 * record ids read from the model's roles. The search box and both combo boxes share one path: a
 * change in one of them runs apply_filter, which reads all three and gives the model a complete
 * filter. The model answers later through search_finished, and the view then goes back to the top.
 * The panel keeps no records of its own, only the model pointer, which is null until set_model,
 * and what the Describe entry needs.
 */
#include "ui/gallery_panel.h"

#include "services/image_options.h"
#include "services/image_sources.h"
#include "ui/gallery_model.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zorblax {

namespace {

// The edge of a thumbnail in the view. The smallest tile and the grid cell are derived from it,
// the cell being 128 + 20 = 148 wide and 128 + 28 = 156 high.
constexpr int kIcon = 128;

/** Every tile keeps room for one line under its thumbnail. The view takes all tiles'
 *  size from the first one (a gallery of 100,000 images is never measured item by
 *  item), and the first is usually a thumbnail without text: a later "Missing" would
 *  be cut off. */
class TileDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The larger of the style's own hint and the reserved room wins. With a font line of 16, the
    // least height is 128 + 16 + 6 = 150, which fits the grid cell's 156.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QSize hint = QStyledItemDelegate::sizeHint(option, index);
        return {std::max(hint.width(), kIcon), std::max(hint.height(), kIcon + option.fontMetrics.height() + 6)};
    }
};

}  // namespace

GalleryPanel::GalleryPanel(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);

    auto* bar = new QHBoxLayout;
    search_ = new QLineEdit(this);
    search_->setPlaceholderText(tr("Search prompts, domains, styles and alt texts"));
    search_->setClearButtonEnabled(true);
    search_->setAccessibleName(tr("Search the gallery"));
    // The clear button is the line edit's own child, nameless unless told.
    for (QToolButton* clear : search_->findChildren<QToolButton*>()) clear->setAccessibleName(tr("Clear the search"));
    bar->addWidget(search_, 1);
    service_ = new QComboBox(this);
    // The text is for the user and can be translated; the item's data is what apply_filter sends.
    service_->addItem(tr("All services"), QString());
    for (const ServiceDescription& service : registered_services()) {
        const std::string_view key = service.id.key();
        // The key is a string_view, which need not end in a zero byte, so its length is passed
        // along.
        service_->addItem(QString::fromUtf8(service.name), QString::fromUtf8(key.data(), qsizetype(key.size())));
    }
    bar->addWidget(service_);
    shape_ = new QComboBox(this);
    shape_->addItem(tr("All sizes"), QString());
    shape_->addItem(tr("Landscape"), QStringLiteral("landscape"));
    shape_->addItem(tr("Portrait"), QStringLiteral("portrait"));
    for (const ShapeChoice& choice : image_shapes()) {
        // A choice whose across is 0 gets no entry. The others carry the text shape_ratio makes,
        // which goes into the same filter field as "landscape" and "portrait".
        if (choice.across != 0) shape_->addItem(QString::fromUtf8(choice.label), QString::fromStdString(shape_ratio(choice.shape)));
    }
    shape_->setToolTip(tr("Show the images of one shape: each counts as the listed ratio nearest to its size"));
    bar->addWidget(shape_);
    add_folder_ = new QPushButton(tr("Add Folder..."), this);
    add_folder_->setToolTip(tr("Add the app's images in a folder to the gallery"));
    bar->addWidget(add_folder_);
    layout->addLayout(bar);

    notice_ = new QLabel(this);
    notice_->setWordWrap(true);
    notice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    notice_->hide();
    layout->addWidget(notice_);

    scan_row_ = new QWidget(this);
    auto* scan = new QHBoxLayout(scan_row_);
    scan->setContentsMargins(0, 0, 0, 0);
    scan_progress_ = new QProgressBar(scan_row_);
    // Qt fills in the value for %v and the maximum for %m, so 3 of 40 files reads "Adding images:
    // 3 of 40".
    scan_progress_->setFormat(tr("Adding images: %v of %m"));
    scan->addWidget(scan_progress_, 1);
    auto* cancel = new QPushButton(tr("Cancel"), scan_row_);
    scan->addWidget(cancel);
    scan_row_->hide();
    layout->addWidget(scan_row_);

    view_ = new QListView(this);
    view_->setAccessibleName(tr("Gallery images"));
    view_->setViewMode(QListView::IconMode);
    view_->setMovement(QListView::Static);
    view_->setResizeMode(QListView::Adjust);
    view_->setUniformItemSizes(true);
    // setItemDelegate does not take ownership, so the view is made the delegate's parent to delete
    // it.
    view_->setItemDelegate(new TileDelegate(view_));
    view_->setIconSize(QSize(kIcon, kIcon));
    view_->setGridSize(QSize(kIcon + 20, kIcon + 28));
    view_->setSpacing(4);
    view_->setWordWrap(true);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    view_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    layout->addWidget(view_, 1);
    view_->installEventFilter(this);

    // Connected only after the combo boxes are filled: adding the first item moves the index from
    // -1 to 0, which would already signal a change that no user made.
    connect(search_, &QLineEdit::textChanged, this, &GalleryPanel::apply_filter);
    connect(service_, &QComboBox::currentIndexChanged, this, &GalleryPanel::apply_filter);
    connect(shape_, &QComboBox::currentIndexChanged, this, &GalleryPanel::apply_filter);
    connect(add_folder_, &QPushButton::clicked, this, &GalleryPanel::add_folder_requested);
    connect(cancel, &QPushButton::clicked, this, &GalleryPanel::cancel_scan_requested);
    // The id is read at the moment of the click. A row number would not do, since new records join
    // at the top and shift the rows below.
    connect(view_, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) emit open_requested(index.data(GalleryModel::RecordIdRole).toLongLong());
    });
    connect(view_, &QListView::customContextMenuRequested, this, &GalleryPanel::show_context_menu);
}

void GalleryPanel::set_model(GalleryModel* model) {
    model_ = model;
    view_->setModel(model);
    if (model_) {
        // A search's answer is shown from the top.
        connect(model_, &GalleryModel::search_finished, view_, [this] {
            if (model_->rowCount() > 0) view_->scrollToTop();
        });
    }
    // Starts the first search with whatever the boxes already hold, so the grid and the filters
    // agree from the start.
    apply_filter();
}

// Runs on every keystroke without a delay: typing "cat" sends "c", "ca" and "cat", and the model
// drops the overtaken answers. The values go in by position (text, service key, shape), so their
// order must match GalleryFilter's.
void GalleryPanel::apply_filter() {
    if (!model_) return;
    model_->set_filter({search_->text().toStdString(), service_->currentData().toString().toStdString(),
                        shape_->currentData().toString().toStdString()});
}

// The rows are loaded first because selectAll marks only those the model already has.
void GalleryPanel::select_all() {
    if (model_) model_->load_all();
    view_->selectAll();
}

bool GalleryPanel::eventFilter(QObject* watched, QEvent* event) {
    // The view's own select-all covers only the rows read so far.
    if (watched == view_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::SelectAll)) {
        select_all();
        // True ends the key press here, so the view does not handle it as well.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void GalleryPanel::show_notice(const QString& text) {
    notice_->setText(text);
    notice_->setVisible(!text.isEmpty());
}

// Asks isHidden and not isVisible: a label on a tab that is not in front is not visible, yet its
// notice still stands.
QString GalleryPanel::notice() const { return notice_->isHidden() ? QString() : notice_->text(); }

// No method here enables the search, the two filters or the grid again.
void GalleryPanel::set_unavailable(const QString& reason) {
    show_notice(reason);
    search_->setEnabled(false);
    service_->setEnabled(false);
    shape_->setEnabled(false);
    add_folder_->setEnabled(false);
    view_->setEnabled(false);
}

void GalleryPanel::set_read_only(const QString& reason) {
    show_notice(reason);
    add_folder_->setEnabled(false);
}

void GalleryPanel::show_scan_progress(int done, int total) {
    scan_row_->setVisible(total >= 0);
    // Add Folder is off while a scan runs and comes back when total is negative.
    add_folder_->setEnabled(total < 0);
    if (total < 0) return;
    // The maximum is set first, as the bar ignores a value outside its range. It is at least 1
    // because a range of 0 to 0 would show a busy indicator; done is capped, so 12 of 10 shows as
    // 10.
    scan_progress_->setMaximum(std::max(total, 1));
    scan_progress_->setValue(std::min(done, std::max(total, 1)));
}

void GalleryPanel::set_describe_available(bool available, const QString& why_not) {
    // Only stored: the menu reads both the next time it is opened.
    describe_available_ = available;
    describe_why_not_ = why_not;
}

std::vector<std::int64_t> GalleryPanel::selected_ids() const {
    std::vector<std::int64_t> ids;
    const QModelIndex current = view_->currentIndex();
    // The current tile need not be selected, as a Ctrl+click can deselect it and leave it current.
    // It leads the list only when it is part of the selection.
    if (current.isValid() && view_->selectionModel()->isSelected(current)) {
        ids.push_back(current.data(GalleryModel::RecordIdRole).toLongLong());
    }
    for (const QModelIndex& index : view_->selectionModel()->selectedIndexes()) {
        const std::int64_t id = index.data(GalleryModel::RecordIdRole).toLongLong();
        // Skips the current one, which is already in front: with 7 current and 3, 7 and 9 selected
        // in that order, the result is 7, 3, 9.
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
    return ids;
}

void GalleryPanel::show_context_menu(const QPoint& pos) {
    const QModelIndex index = view_->indexAt(pos);
    // A click between the tiles opens no menu.
    if (!index.isValid()) return;
    // A click on a selected tile keeps the selection (Describe takes them all); on
    // another tile it selects that one alone.
    if (!view_->selectionModel()->isSelected(index)) {
        view_->setCurrentIndex(index);
    } else {
        // NoUpdate moves the current tile without touching the selection, so selected_ids below
        // puts the clicked image first.
        view_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    }
    // All that is needed from the model is copied before the menu opens. exec() runs an event loop
    // in which rows can be added or replaced, so the index must not be used after it.
    const std::vector<std::int64_t> selected = selected_ids();
    const std::int64_t id = index.data(GalleryModel::RecordIdRole).toLongLong();
    const bool missing = index.data(GalleryModel::MissingRole).toBool();
    const bool has_prompt = !index.data(GalleryModel::PromptRole).toString().isEmpty();

    // The menu lives on this stack until exec() returns; the chosen action's intent
    // is emitted after that, so a dialog it opens cannot outlive the menu under it.
    QMenu menu(this);
    QAction* use = menu.addAction(tr("Use This Prompt"));
    QAction* same_seed = menu.addAction(tr("Same Seed"));
    // Tests whether there is a value, not what it is, so a seed of 0 counts as known.
    const bool has_seed = index.data(GalleryModel::SeedRole).isValid();
    same_seed->setEnabled(has_seed);
    same_seed->setToolTip(has_seed ? tr("Take this image's seed alone") : tr("This image's seed is not known"));
    QAction* copy_prompt = menu.addAction(tr("Copy Prompt"));
    QAction* copy_image = menu.addAction(tr("Copy Image"));
    QAction* copy_figure = menu.addAction(tr("Copy with Alt Text"));
    QAction* show = menu.addAction(tr("Show in Folder"));
    QAction* describe = menu.addAction(selected.size() > 1 ? tr("Describe %1 Images").arg(selected.size())
                                                           : tr("Describe"));
    describe->setEnabled(describe_available_ && !missing);
    describe->setToolTip(describe_available_ ? tr("Ask Gemini for an alt text and a caption") : describe_why_not_);
    // Menus do not show their actions' tooltips by default; without this the reasons for disabled
    // entries would stay unseen.
    menu.setToolTipsVisible(true);
    QAction* export_figures = menu.addAction(tr("Export..."));
    menu.addSeparator();
    QAction* remove = menu.addAction(tr("Remove from Gallery"));
    QAction* trash = menu.addAction(tr("Move File to Trash"));
    use->setEnabled(has_prompt);
    copy_prompt->setEnabled(has_prompt);
    copy_image->setEnabled(!missing);
    copy_figure->setEnabled(!missing);
    trash->setEnabled(!missing);
    // Stays null when the menu is dismissed, and then no branch below matches and nothing is
    // emitted.
    QAction* chosen = nullptr;
    connect(&menu, &QMenu::triggered, &menu, [&chosen](QAction* action) { chosen = action; });
    // The position is in the viewport's coordinates, not the view's, so the viewport maps it to
    // the screen.
    menu.exec(view_->viewport()->mapToGlobal(pos));
    // Describe and Export get the whole selection; the other actions apply to the clicked image
    // alone, even when more are selected.
    if (chosen == use) emit use_prompt_requested(id);
    else if (chosen == same_seed) emit same_seed_requested(id);
    else if (chosen == copy_prompt) emit copy_prompt_requested(id);
    else if (chosen == copy_image) emit copy_image_requested(id);
    else if (chosen == copy_figure) emit copy_with_alt_text_requested(id);
    else if (chosen == show) emit show_in_folder_requested(id);
    else if (chosen == describe) emit describe_requested(selected);
    else if (chosen == export_figures) emit export_requested(selected);
    else if (chosen == remove) emit remove_requested(id);
    else if (chosen == trash) emit trash_requested(id);
}

}  // namespace zorblax
