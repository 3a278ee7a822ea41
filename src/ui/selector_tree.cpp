/*
 * Shows selectable items in a tree and keeps, beside Qt's own items, a list that pairs item
 * pointers with records. Items from add_item get a record and placeholders get none, so lookups by
 * item can come back empty and callers supply a fallback value. Locking changes the look, blocks
 * mouse and keyboard selection and greys the items, while selection by the program goes on
 * working. Since the records hold plain item pointers, items have to be removed through
 * clear_items, which empties both sides.
 */
#include "ui/selector_tree.h"

#include <QMouseEvent>
#include <QTreeWidgetItemIterator>

#include <algorithm>

namespace zorblax {
namespace {

constexpr int kVisibleRows = 4;

QColor locked_item_colour() { return QColor(QStringLiteral("grey")); }

}  // namespace

// The frame's shape and shadow are noted before any lock changes them, so that unlocking can put
// them back.
SelectorTree::SelectorTree(QWidget* parent)
    : QTreeWidget(parent), standard_shape_(frameShape()), standard_shadow_(frameShadow()) {
    setColumnCount(1);
    setHeaderHidden(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

// With rows of 20 pixels and a frame of 1, the height is 4 * 20 + 2 = 82. An empty tree has no row
// to measure and uses the font's height.
QSize SelectorTree::sizeHint() const {
    const int row = topLevelItemCount() > 0 ? sizeHintForRow(0) : fontMetrics().height();
    return {QTreeWidget::sizeHint().width(), kVisibleRows * row + 2 * frameWidth()};
}

QSize SelectorTree::minimumSizeHint() const {
    // The always-on scroll bar alone would ask for more than four rows.
    return {QTreeWidget::minimumSizeHint().width(), sizeHint().height()};
}

// Records are appended in the order of the calls, so they follow the tree's order only if a
// group's children are added before the next group.
QTreeWidgetItem* SelectorTree::add_item(QTreeWidgetItem* parent, const std::string& text, TreeItemRecord record) {
    const QStringList columns{QString::fromStdString(text)};
    auto* item = parent ? new QTreeWidgetItem(parent, columns) : new QTreeWidgetItem(this, columns);
    records_.emplace_back(item, std::move(record));
    return item;
}

void SelectorTree::add_placeholder(const QString& text) {
    auto* item = new QTreeWidgetItem(this, QStringList{text});
    // Filled in while locked (the fall-back look), it is greyed like the rest.
    if (locked_) item->setForeground(0, locked_item_colour());
}

void SelectorTree::clear_items() {
    // The records go first: clear() can report a selection change, and a handler run by it then
    // finds no record instead of one for an item about to be deleted.
    records_.clear();
    clear();
    updateGeometry();  // the row height is known once items are back
}

// The pointer leads into the records vector, so it is good only until the next add_item or
// clear_items.
const TreeItemRecord* SelectorTree::record_of(const QTreeWidgetItem* item) const {
    const auto it = std::find_if(records_.begin(), records_.end(), [item](const auto& r) { return r.first == item; });
    return it == records_.end() ? nullptr : &it->second;
}

QTreeWidgetItem* SelectorTree::first_selected() const {
    const auto selected = selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

QTreeWidgetItem* SelectorTree::selected_choice() {
    QTreeWidgetItem* item = first_selected();
    if (!item) return nullptr;
    const auto* record = record_of(item);
    if (record && record->type == "parent") {
        // Deselecting emits itemSelectionChanged at once, so a handler that calls this method is
        // entered again; that inner call finds nothing selected and returns null.
        item->setSelected(false);
        return nullptr;
    }
    return item;
}

std::string SelectorTree::value_of(const QTreeWidgetItem* item, const std::string& fallback) const {
    const auto* record = record_of(item);
    return record ? record->value : fallback;
}

std::optional<std::string> SelectorTree::selected_value(const std::string& fallback) const {
    const QTreeWidgetItem* item = first_selected();
    if (!item) return std::nullopt;
    return value_of(item, fallback);
}

void SelectorTree::select_item(QTreeWidgetItem* item, bool reveal) {
    // setSelected adds to the selection whatever the selection mode is, so the old choice has to
    // be cleared first. Handlers may therefore run twice, the first time with nothing selected.
    clearSelection();
    if (reveal && item->parent()) item->parent()->setExpanded(true);
    item->setSelected(true);
    if (reveal) scrollToItem(item);
}

void SelectorTree::set_locked(bool locked) {
    locked_ = locked;
    if (locked) {
        QPalette look = palette();
        const QColor button_face = look.color(QPalette::Button);
        look.setColor(QPalette::Base, button_face);
        look.setColor(QPalette::Window, button_face);
        setPalette(look);
        setFrameShape(QFrame::Panel);
        setFrameShadow(QFrame::Raised);
    } else {
        // An empty palette drops the tree's own colours, so it follows its parent and the
        // application again.
        setPalette(QPalette());
        setFrameShape(standard_shape_);
        setFrameShadow(standard_shadow_);
    }
    set_user_input_blocked(locked);
    // Locking drops the selection; unlocking restores none, but keeps what the
    // program selected while the tree was locked (a Zorblax run's picks).
    if (locked) {
        clearSelection();
        collapseAll();
    }
    // Walks the tree rather than the records so that placeholders are recoloured too. Unlocking
    // removes the stored colour instead of setting one.
    for (QTreeWidgetItemIterator it(this); *it; ++it) {
        if (locked) {
            (*it)->setForeground(0, locked_item_colour());
        } else {
            (*it)->setData(0, Qt::ForegroundRole, QVariant());
        }
    }
}

// set_locked ends up here as well, so unlocking also lifts a block that was set directly.
void SelectorTree::set_user_input_blocked(bool blocked) {
    input_blocked_ = blocked;
    // NoSelection stops the user (mouse and keys) only: programmatic selection still works.
    setSelectionMode(blocked ? QAbstractItemView::NoSelection : QAbstractItemView::SingleSelection);
}

// NoSelection alone would still let a click open or close a group, so left clicks are stopped
// before the base class sees them. Other buttons pass through.
bool SelectorTree::swallows(const QMouseEvent* event) const {
    return input_blocked_ && event->button() == Qt::LeftButton;
}

void SelectorTree::mousePressEvent(QMouseEvent* event) {
    if (swallows(event)) return event->accept();
    QTreeWidget::mousePressEvent(event);
}

void SelectorTree::mouseReleaseEvent(QMouseEvent* event) {
    if (swallows(event)) return event->accept();
    QTreeWidget::mouseReleaseEvent(event);
}

void SelectorTree::mouseDoubleClickEvent(QMouseEvent* event) {
    if (swallows(event)) return event->accept();
    QTreeWidget::mouseDoubleClickEvent(event);
}

// With limit 10, keep 7 and the mark "...", a text of 12 characters becomes 7 + 3 = 10, while one
// of exactly 10 is returned whole. Neither number may be negative, as both are cast to an unsigned
// size.
std::string cut_text(const std::string& text, int limit, int keep, const std::string& mark) {
    // Cut by characters, not bytes, so a multi-byte letter is never split.
    const std::u32string chars = QString::fromStdString(text).toStdU32String();
    if (chars.size() <= static_cast<std::size_t>(limit)) return text;
    return QString::fromStdU32String(chars.substr(0, static_cast<std::size_t>(keep))).toStdString() + mark;
}

}  // namespace zorblax
