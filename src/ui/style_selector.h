#pragma once

#include "catalogue/catalogue.h"

#include <QGroupBox>

#include <string>

class QLabel;
class QLineEdit;
class QTreeWidget;

namespace zorblax {

/** The "Artistic Style" section: search box, "Selected:" label and the style tree
 *  with the special choices "None" and "Random" under "Special Options". */
class StyleSelector : public QGroupBox {
    Q_OBJECT
public:
    explicit StyleSelector(QWidget* parent = nullptr);

    /** Fills the tree from the catalogue (nullptr: "Styles not available") and chooses "None". */
    void populate_style_tree(const Catalogue* catalogue);
    /** The fallback look: the single item "Styles not available", no selection, clicks ignored. */
    void show_unavailable();
    /** Locks (greys out, clears the selection, collapses, swallows clicks) or unlocks. */
    void set_frame_state(bool enabled);
    void set_search_enabled(bool enabled);
    /** "none", "Any Style (Random)", "any" or a full style text. */
    std::string get_current_style_robust() const;
    /** Shows a catalogue style text as the selection. */
    void select_random_style_in_tree(const std::string& style);

    QLineEdit* style_search() const { return style_search_; }
    QLabel* selected_style_label() const { return selected_style_label_; }
    QTreeWidget* style_tree() const { return style_tree_; }

private:
    QLineEdit* style_search_;
    QLabel* selected_style_label_;
    QTreeWidget* style_tree_;
};

}  // namespace zorblax
