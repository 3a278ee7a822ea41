#pragma once

#include "catalogue/catalogue.h"

#include <QGroupBox>

#include <string>

class QLabel;
class QLineEdit;
class QTreeWidget;

namespace zorblax {

/** The "Academic Domain" section: search box, "Selected:" label and the domain tree
 *  with the special choices "None" and "Random" under "General". */
class DomainSelector : public QGroupBox {
    Q_OBJECT
public:
    explicit DomainSelector(QWidget* parent = nullptr);

    /** Fills the tree from the catalogue and chooses "None". */
    void populate_domain_tree(const Catalogue& catalogue);
    /** The fallback look: the single item "Generator not available". */
    void show_unavailable();
    /** Locks (greys out, clears the selection, collapses, swallows clicks) or unlocks. */
    void set_frame_state(bool enabled);
    /** "None", "Any Domain (Random)", a subdomain name or, by the label rule, a group name. */
    std::string get_current_domain_robust() const;
    /** Shows a qualified domain name "{group} - {subdomain}" as the selection. */
    void select_random_domain_in_tree(const std::string& qualified_domain);

    QLineEdit* domain_search() const { return domain_search_; }
    QLabel* selected_domain_label() const { return selected_domain_label_; }
    QTreeWidget* domain_tree() const { return domain_tree_; }

private:
    QLineEdit* domain_search_;
    QLabel* selected_domain_label_;
    QTreeWidget* domain_tree_;
};

}  // namespace zorblax
