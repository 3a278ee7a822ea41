/*
 * Lays out the controls for one figure set and turns what the user does into signals; making,
 * exporting and locking are only requested here. The figure model is the shared state: a change of
 * current tile loads its words through show_current, and typing goes back through take_texts into
 * the model, which reports the edit. Code that fills the text fields blocks their signals first,
 * so loaded text is not mistaken for typing. set_sets and show_set may come in either order, since
 * each looks up the shown set's id.
 */
#include "ui/set_panel.h"

#include "ui/set_figure_model.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace zorblax {
namespace {

// One grid cell. paint takes 4 pixels off each side, and 4 more beside the picture: 184 - 8 - 8
// leaves the 168 of kPicture.
constexpr QSize kTile(184, 156);
// The picture frame of a tile and also the size of the anchor label. Below it a tile has 45 pixels
// for two lines of text and the 2 pixels between them, so a font up to 21 pixels high fits.
constexpr QSize kPicture(168, 96);
// Alt text is for a sentence or two; the caption may run to a paragraph.
constexpr int kMostAltText = 400;
constexpr int kMostCaption = 4000;

/** A tile: the picture, the figure's number and title, and its state. */
class FigureTileDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return kTile; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        painter->save();
        const QRect tile = option.rect.adjusted(4, 4, -4, -4);
        const bool selected = option.state & QStyle::State_Selected;
        painter->fillRect(tile, selected ? option.palette.highlight() : option.palette.base());
        const QRect frame(tile.left() + 4, tile.top() + 4, kPicture.width(), kPicture.height());
        // A figure without a picture gives an invalid variant, which converts to a null image.
        const QImage picture = index.data(SetFigureModel::PictureRole).value<QImage>();
        if (picture.isNull()) {
            painter->fillRect(frame, option.palette.alternateBase());
        } else {
            const QSize fitted = picture.size().scaled(frame.size(), Qt::KeepAspectRatio);
            // QRect::center rounds down for an even size, and the + 1 makes up for it. A square
            // picture becomes 96 by 96; the centre lies 83 pixels in, so it starts at 83 - 48 + 1
            // = 36 and leaves 36 on both sides.
            const QRect place(frame.center().x() - fitted.width() / 2 + 1, frame.center().y() - fitted.height() / 2 + 1,
                              fitted.width(), fitted.height());
            painter->drawImage(place, picture);
        }
        painter->setPen(selected ? option.palette.highlightedText().color() : option.palette.text().color());
        const QString number = QString::number(index.row() + 1);
        const QString title = index.data(SetFigureModel::TitleRole).toString();
        const QRect text(tile.left() + 4, frame.bottom() + 4, tile.width() - 8, option.fontMetrics.height());
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                          option.fontMetrics.elidedText(number + ". " + title, Qt::ElideRight, text.width()));
        QString state = set_figure_state_text(static_cast<SetFigureState>(index.data(SetFigureModel::StateRole).toInt()));
        // The lock is added to the state in words, as in "Made, locked".
        if (index.data(SetFigureModel::LockedRole).toBool()) state += QStringLiteral(", locked");
        painter->drawText(text.translated(0, option.fontMetrics.height() + 2), Qt::AlignLeft | Qt::AlignVCenter, state);
        painter->restore();
    }
};

}  // namespace

SetPanel::SetPanel(QWidget* parent)
    : QWidget(parent),
      model_(new SetFigureModel(this)),
      sets_(new QComboBox(this)),
      notice_(new QLabel(this)),
      style_(new QPlainTextEdit(this)),
      anchor_(new QLabel(this)),
      make_anchor_(new QPushButton(tr("Make Anchor"), this)),
      make_figures_(new QPushButton(tr("Make Figures"), this)),
      export_(new QPushButton(tr("Export Set"), this)),
      view_(new QListView(this)),
      alt_text_(new QLineEdit(this)),
      caption_(new QPlainTextEdit(this)),
      redo_(new QPushButton(tr("Redo"), this)),
      edit_(new QPushButton(tr("Edit..."), this)),
      lock_(new QPushButton(tr("Lock"), this)),
      describe_(new QPushButton(tr("Describe"), this)) {
    auto* top = new QHBoxLayout;
    auto* new_set = new QPushButton(tr("New Figure Set..."), this);
    top->addWidget(new QLabel(tr("Set:"), this));
    top->addWidget(sets_, 1);
    top->addWidget(new_set);
    top->addWidget(export_);
    sets_->setAccessibleName(tr("Figure set"));

    auto* exports = new QMenu(export_);
    const std::pair<QString, DeckFormat> forms[] = {{tr("PowerPoint (.pptx)"), DeckFormat::Pptx},
                                                    {tr("Markdown slides (.md)"), DeckFormat::Markdown},
                                                    {tr("LaTeX beamer (.tex)"), DeckFormat::Beamer},
                                                    {tr("Folder of figures"), DeckFormat::Folder}};
    for (const auto& [label, format] : forms) {
        // The init capture gives each action its own copy of the format; before C++20 a structured
        // binding could not be captured by name.
        connect(exports->addAction(label), &QAction::triggered, this, [this, format = format] { emit export_requested(format); });
    }
    // With a menu set, pressing the button opens it, so the export request comes from the menu's
    // actions and the button needs no clicked handler.
    export_->setMenu(exports);

    notice_->setWordWrap(true);
    notice_->hide();
    style_->setPlaceholderText(tr("The style every figure of the set shares: palette, line weight, lighting, "
                                  "recurring characters or objects."));
    style_->setAccessibleName(tr("Style text"));
    // Tab moves on to the next control instead of typing a tab character, which keeps the panel
    // usable from the keyboard.
    style_->setTabChangesFocus(true);
    // Room for about four lines: a line spacing of 16 gives 16 * 4 + 12 = 76 pixels. Longer text
    // scrolls.
    style_->setMaximumHeight(style_->fontMetrics().lineSpacing() * 4 + 12);
    anchor_->setFixedSize(kPicture);
    anchor_->setAlignment(Qt::AlignCenter);
    anchor_->setAccessibleName(tr("Anchor image"));
    anchor_->setText(tr("No anchor yet"));
    auto* anchor_row = new QHBoxLayout;
    anchor_row->addWidget(style_, 1);
    anchor_row->addWidget(anchor_);
    auto* anchor_buttons = new QVBoxLayout;
    anchor_buttons->addWidget(make_anchor_);
    anchor_buttons->addWidget(make_figures_);
    anchor_buttons->addStretch();
    anchor_row->addLayout(anchor_buttons);

    // Has to come before the connection to selectionModel() below, because setModel gives the view
    // a new selection model.
    view_->setModel(model_);
    view_->setItemDelegate(new FigureTileDelegate(view_));
    view_->setViewMode(QListView::IconMode);
    view_->setFlow(QListView::LeftToRight);
    view_->setWrapping(true);
    view_->setResizeMode(QListView::Adjust);
    view_->setMovement(QListView::Snap);
    view_->setUniformItemSizes(true);
    view_->setGridSize(kTile);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Accepts only drags that start in this view, which is what reordering needs.
    view_->setDragDropMode(QAbstractItemView::InternalMove);
    view_->setDefaultDropAction(Qt::MoveAction);
    view_->setDragEnabled(true);
    view_->setAcceptDrops(true);
    view_->setDropIndicatorShown(true);
    // The model marks its figures editable, but no editor opens on a tile; the words are edited in
    // the fields below the grid.
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setAccessibleName(tr("Figures in slide order"));

    alt_text_->setMaxLength(kMostAltText);
    alt_text_->setAccessibleName(tr("Alt text"));
    alt_text_->setPlaceholderText(tr("What a reader who cannot see the figure should know"));
    caption_->setAccessibleName(tr("Caption"));
    caption_->setTabChangesFocus(true);
    caption_->setMaximumHeight(caption_->fontMetrics().lineSpacing() * 3 + 12);
    auto* words = new QFormLayout;
    words->addRow(tr("Alt text:"), alt_text_);
    words->addRow(tr("Caption:"), caption_);
    auto* figure_buttons = new QHBoxLayout;
    for (QPushButton* button : {redo_, edit_, lock_, describe_}) figure_buttons->addWidget(button);
    figure_buttons->addStretch();
    lock_->setCheckable(true);
    redo_->setToolTip(tr("Make this figure again with the set's style and anchor"));
    lock_->setToolTip(tr("A locked figure is kept as it is when the set is made again"));
    describe_->setToolTip(tr("Have Gemini write the alt text and caption (an alt text you wrote is kept unless you agree)"));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(notice_);
    layout->addLayout(anchor_row);
    layout->addWidget(view_, 1);
    layout->addLayout(words);
    layout->addLayout(figure_buttons);

    // activated fires only when the user picks an entry, so the setCurrentIndex calls in set_sets
    // and show_set do not come back as a choice.
    connect(sets_, &QComboBox::activated, this, [this](int index) {
        emit set_chosen(sets_->itemData(index).toLongLong());
    });
    connect(new_set, &QPushButton::clicked, this, &SetPanel::new_set_requested);
    connect(make_anchor_, &QPushButton::clicked, this, &SetPanel::make_anchor_requested);
    connect(make_figures_, &QPushButton::clicked, this, &SetPanel::make_figures_requested);
    connect(style_, &QPlainTextEdit::textChanged, this, [this] { emit style_text_edited(style_->toPlainText()); });
    connect(model_, &SetFigureModel::figure_moved, this, &SetPanel::figure_moved);
    connect(model_, &SetFigureModel::figure_edited, this, &SetPanel::figure_edited);
    connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { show_current(); });
    // A reset clears the current index without a currentChanged signal, so the fields have to be
    // refreshed from here. The view connected to the model earlier, in setModel, and has already
    // reset itself by then.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { show_current(); });
    // Stored on Enter or when the field loses focus. Clicking a tile takes the focus first, so the
    // text still goes to the figure it was typed for.
    connect(alt_text_, &QLineEdit::editingFinished, this, [this] { take_texts(); });
    // A plain text edit has no editingFinished signal, so the caption is stored at every change.
    connect(caption_, &QPlainTextEdit::textChanged, this, [this] { take_texts(); });
    connect(redo_, &QPushButton::clicked, this, [this] { emit redo_requested(current_row()); });
    connect(edit_, &QPushButton::clicked, this, [this] { emit edit_requested(current_row()); });
    // The button has already toggled when clicked arrives, so the argument is the state the user
    // wants. The model keeps its old flag until update_figure or set_figures brings a new one.
    connect(lock_, &QPushButton::clicked, this, [this](bool locked) { emit lock_requested(current_row(), locked); });
    connect(describe_, &QPushButton::clicked, this, [this] { emit describe_requested(current_row()); });
    // No tile is current yet, so this starts the fields empty and disabled.
    show_current();
}

void SetPanel::set_sets(const std::vector<FigureSetSummary>& sets) {
    const QSignalBlocker quiet(sets_);
    sets_->clear();
    for (const FigureSetSummary& set : sets) {
        // Reads like "Methods (3 of 8 made)". The counts change the text, so entries are found by
        // the id in their data.
        sets_->addItem(tr("%1 (%2 of %3 made)").arg(QString::fromStdString(set.title)).arg(set.made).arg(set.figures),
                       QVariant::fromValue<qlonglong>(set.id));
    }
    // Refilling loses the choice, so the shown set is picked again by id. The lookup uses the same
    // qlonglong type the entries were stored with.
    const int shown = sets_->findData(QVariant::fromValue<qlonglong>(shown_));
    if (shown >= 0) sets_->setCurrentIndex(shown);
}

// Does not touch the anchor or the notice; they change through show_anchor and show_notice.
void SetPanel::show_set(const FigureSet& set) {
    shown_ = set.id;
    const int row = sets_->findData(QVariant::fromValue<qlonglong>(set.id));
    if (row >= 0) sets_->setCurrentIndex(row);
    {
        // setPlainText fires textChanged, which would send the loaded style out as a user's edit.
        const QSignalBlocker quiet(style_);
        style_->setPlainText(QString::fromStdString(set.style_text));
    }
    // The reset runs show_current with no tile current, which empties the fields. Making row 0
    // current then loads the first figure; an empty set stays at the emptied fields.
    model_->set_figures(set.figures);
    if (!set.figures.empty()) view_->setCurrentIndex(model_->index(0));
}

void SetPanel::show_notice(const QString& text) {
    notice_->setText(text);
    // An empty text hides the label, which gives its space back to the layout.
    notice_->setVisible(!text.isEmpty());
}

void SetPanel::show_anchor(const QImage& picture) {
    // A null picture stands for having no anchor. The button's text follows, so it tells whether
    // pressing it makes the first anchor or replaces one.
    if (picture.isNull()) {
        anchor_->setPixmap({});
        anchor_->setText(tr("No anchor yet"));
        make_anchor_->setText(tr("Make Anchor"));
        return;
    }
    // Scaled to fit the fixed label without distortion: a 1024 by 1024 picture becomes 96 by 96,
    // centred by the label's alignment.
    anchor_->setPixmap(QPixmap::fromImage(picture.scaled(kPicture, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    make_anchor_->setText(tr("Redo Anchor"));
}

// The lock button and the text fields are left out, so they are not disabled while figures are
// being made. An id of 0 counts as no set shown and keeps these buttons off.
void SetPanel::set_busy(bool busy) {
    for (QWidget* control : std::initializer_list<QWidget*>{make_anchor_, make_figures_, export_, redo_, edit_, describe_}) {
        control->setEnabled(!busy && shown_ != 0);
    }
}

// The row is also the position in slide order, from 0; -1 means no tile is current.
int SetPanel::current_row() const {
    const QModelIndex current = view_->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void SetPanel::show_current() {
    const int row = current_row();
    const bool chosen = row >= 0;
    // The element type is spelled out because a braced list of different widget pointer types has
    // none that could be deduced.
    for (QWidget* control : std::initializer_list<QWidget*>{alt_text_, caption_, redo_, edit_, lock_, describe_}) {
        control->setEnabled(chosen);
    }
    const QSignalBlocker quiet_alt(alt_text_);
    // Without this, filling the caption would fire textChanged and run take_texts as if the user
    // had typed.
    const QSignalBlocker quiet_caption(caption_);
    if (!chosen) {
        alt_text_->clear();
        caption_->clear();
        lock_->setChecked(false);
        return;
    }
    const QModelIndex index = model_->index(row);
    alt_text_->setText(index.data(SetFigureModel::AltTextRole).toString());
    caption_->setPlainText(index.data(SetFigureModel::CaptionRole).toString());
    // setChecked emits toggled but not clicked, so showing a locked figure sends no lock request.
    lock_->setChecked(index.data(SetFigureModel::LockedRole).toBool());
    // Narrows the enabling above: only a made figure can be edited. For a waiting one Redo comes
    // on and Edit goes off.
    edit_->setEnabled(static_cast<SetFigureState>(index.data(SetFigureModel::StateRole).toInt()) == SetFigureState::Made);
}

// Writes both fields whichever one changed; setData ignores the unchanged one, so a letter typed
// in the caption gives one figure_edited, not two. The model's dataChanged is not tied to
// show_current, so storing does not refill the field and move the cursor.
void SetPanel::take_texts() {
    const int row = current_row();
    if (row < 0) return;
    const QModelIndex index = model_->index(row);
    model_->setData(index, alt_text_->text(), SetFigureModel::AltTextRole);
    QString caption = caption_->toPlainText();
    // The caption widget has no length limit of its own, so the cut is made here: of 4010
    // characters the first 4000 are stored.
    if (caption.size() > kMostCaption) caption.truncate(kMostCaption);
    model_->setData(index, caption, SetFigureModel::CaptionRole);
}

}  // namespace zorblax
