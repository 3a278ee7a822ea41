#pragma once

#include "catalogue/catalogue.h"
#include "ui/selector_section.h"

#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QTreeWidget;

namespace zorblax {

/** The "Academic Domain" section: search box, "Selected:" label and the domain tree
 *  with the special choices "None" and "Random" under "General". The label outlives
 *  the selection (locking clears it), so the getter falls back on the label. */
class DomainSelector : public SelectorSection {
    Q_OBJECT
public:
    explicit DomainSelector(QWidget* parent = nullptr);

    /** Fills the tree from the catalogue and chooses "None". The catalogue must outlive the panel. */
    void populate_domain_tree(const Catalogue& catalogue);
    /** The fallback look: the single item "Generator not available". */
    void show_unavailable();
    /** "None", "Any Domain (Random)", a subdomain name or, by the label rule, a group name. */
    std::string get_current_domain_robust() const;
    /** Shows a qualified domain name "{group} - {subdomain}" as the selection. */
    void select_domain_in_tree(const std::string& qualified_domain);

    /** Runs after every selection change: parents drop out, children name the label. */
    void on_domain_tree_select();
    /** Rebuilds the tree for the search box's text, keeping the choice where it can. */
    void filter_domains();

    QLineEdit* domain_search() const { return search_; }
    QLabel* selected_domain_label() const { return selected_label_; }
    QTreeWidget* domain_tree() const { return tree_; }
    const SelectorTree::Records& domain_data() const { return tree_->records(); }

protected:
    void tree_selection_changed() override { on_domain_tree_select(); }
    void search_key_released() override { filter_domains(); }

private:
    /** The value an item stands for; "None" for an item without a record. */
    std::string value_of(const QTreeWidgetItem* item) const;
    /** Inserts a group with the offered special items and subdomains; returns its "None" item, if offered. */
    QTreeWidgetItem* add_group(const DomainGroup& group, bool with_none, bool with_random,
                               const std::vector<const Subdomain*>& subdomains, bool open);

    const Catalogue* catalogue_ = nullptr;
};

}  // namespace zorblax
