#pragma once

#include "catalogue/catalogue.h"
#include "ui/selector_section.h"

#include <string>

class QLabel;
class QLineEdit;
class QTreeWidget;

namespace zorblax {

/** The "Artistic Style" section: search box, "Selected:" label and the style tree
 *  with the special choices "None" and "Random" under "Special Options". Long style
 *  texts are shown cut to 90 characters, with "." in the full tree and "..." in a
 *  filtered one. The filtered tree's random item stands for "any", the full tree's for
 *  "Any Style (Random)", so a filter run drops a "Random" choice made in the full tree. */
class StyleSelector : public SelectorSection {
    Q_OBJECT
public:
    explicit StyleSelector(QWidget* parent = nullptr);

    /** Fills the tree from the catalogue (nullptr: "Styles not available") and chooses "None".
     *  The catalogue must outlive the panel. */
    void populate_style_tree(const Catalogue* catalogue);
    /** The fallback look: the single item "Styles not available", no selection, clicks ignored. */
    void show_unavailable();
    void set_search_enabled(bool enabled);
    /** "none", "Any Style (Random)", "any" or a full style text. */
    std::string get_current_style_robust() const;
    /** Shows a catalogue style text as the selection; "None" when it is not shown. */
    void select_style_in_tree(const std::string& style);

    /** Runs after every selection change: parents drop out, children name the label. */
    void on_style_tree_select();
    /** Rebuilds the tree for the search box's text, keeping the choice where it can. */
    void filter_styles_tree();

    QLineEdit* style_search() const { return search_; }
    QLabel* selected_style_label() const { return selected_label_; }
    QTreeWidget* style_tree() const { return tree_; }
    const SelectorTree::Records& style_data() const { return tree_->records(); }

protected:
    void tree_selection_changed() override { on_style_tree_select(); }
    void search_key_released() override { filter_styles_tree(); }

private:
    /** The value an item stands for; "none" for an item without a record. */
    std::string value_of(const QTreeWidgetItem* item) const;
    QTreeWidgetItem* add_style(QTreeWidgetItem* category, const std::string& style, const std::string& cut_mark);

    const Catalogue* catalogue_ = nullptr;
};

}  // namespace zorblax
