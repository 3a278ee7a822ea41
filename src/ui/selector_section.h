#pragma once

#include "ui/selector_tree.h"

#include <QGroupBox>

#include <string>

class QLabel;
class QLineEdit;

namespace zorblax {

/** The frame shared by the domain and style sections: a search row, a "Selected:" row
 *  and a SelectorTree. It runs the subclass's select handler after every selection
 *  change and its filter after every key release in the search box. Locking greys the
 *  title and locks the tree; the "Selected:" label then holds the choice. */
class SelectorSection : public QGroupBox {
    Q_OBJECT
public:
    /** Locks (enabled false) or unlocks the section. Both clear the tree's selection. */
    void set_frame_state(bool enabled);
    bool is_locked() const { return locked_; }
    /** Selects the choice that stands for this value (as the section gave it out), the
     *  way a restored pick comes back; false when no choice has it. */
    bool select_value(const std::string& value);

protected:
    SelectorSection(const QString& title, QWidget* parent);

    /** The search box's text in lower case, not trimmed: spaces are part of what the
     *  user searches for. */
    QString search_text() const;
    /** Whether the search text lets the name through: a plain substring test on lower
     *  case; an empty search text lets everything through. */
    static bool offered(const std::string& name, const QString& search);

    virtual void tree_selection_changed() = 0;
    virtual void search_key_released() = 0;

    void initStyleOption(QStyleOptionGroupBox* option) const override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Declared before the child widgets: creating them already asks the group box
    // for its style, which reads this flag.
    bool locked_ = false;
    bool key_down_ = false;  ///< a key pressed in the search field, not yet released

protected:
    QLineEdit* search_;
    QLabel* selected_label_;
    SelectorTree* tree_;
};

}  // namespace zorblax
