#pragma once

#include <QTreeWidget>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zorblax {

/** What a selector tree item stands for. Groups and categories are "parent" items,
 *  which never stay selected; "child" items are the choices. */
struct TreeItemRecord {
    std::string type;
    /** The domain or style value; for a parent its own name. */
    std::string value;
    /** Style items only: the (possibly cut) text the tree shows. */
    std::optional<std::string> display_text;
};

/** A single-column, four-row tree that keeps a record for each item it inserts, in
 *  tree order, and can be locked. A locked tree looks disabled, greys its items and
 *  swallows the user's left clicks, but the program can still select in it. */
class SelectorTree : public QTreeWidget {
    Q_OBJECT
public:
    using Records = std::vector<std::pair<QTreeWidgetItem*, TreeItemRecord>>;

    explicit SelectorTree(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    /** Inserts an item with its record, top-level when parent is null. */
    QTreeWidgetItem* add_item(QTreeWidgetItem* parent, const std::string& text, TreeItemRecord record);
    /** Inserts a top-level item without a record. */
    void add_placeholder(const QString& text);
    /** Removes every item and every record. */
    void clear_items();

    const Records& records() const { return records_; }
    const TreeItemRecord* record_of(const QTreeWidgetItem* item) const;
    QTreeWidgetItem* first_selected() const;
    /** The first selected item when it is a choice; a selected group cannot stay
     *  selected, so it is deselected and gives nullptr. */
    QTreeWidgetItem* selected_choice();
    /** The value an item stands for; the fallback for an item without a record. */
    std::string value_of(const QTreeWidgetItem* item, const std::string& fallback) const;
    /** The value of the first selected item; empty when nothing is selected. */
    std::optional<std::string> selected_value(const std::string& fallback) const;
    /** Makes item the only selected one; reveal opens its group and scrolls to it. */
    void select_item(QTreeWidgetItem* item, bool reveal);

    /** Locks or unlocks: look, grey items, collapsed groups, no user selection. */
    void set_locked(bool locked);
    /** Only the input part of the lock: no user selection and no left clicks. */
    void set_user_input_blocked(bool blocked);
    bool user_input_blocked() const { return input_blocked_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    bool swallows(const QMouseEvent* event) const;

    Records records_;
    bool input_blocked_ = false;
    bool locked_ = false;
    QFrame::Shape standard_shape_;
    QFrame::Shadow standard_shadow_;
};

/** text when it has at most limit characters, else its first keep characters and mark. */
std::string cut_text(const std::string& text, int limit, int keep, const std::string& mark);

}  // namespace zorblax
