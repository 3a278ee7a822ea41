/*
 * Builds a two-level tree of domain groups and subdomains from a catalogue and turns the user's
 * selection into a domain name. populate_domain_tree fills it and filter_domains rebuilds it for a
 * search, both through add_group, which stores with each item the value it stands for. A selection
 * updates the label through on_domain_tree_select; get_current_domain_robust reads the tree first,
 * then that label. The catalogue is held by pointer from populate_domain_tree on, and
 * filter_domains does nothing before that call.
 */
#include "ui/domain_selector.h"

#include <QLabel>
#include <QLineEdit>

namespace zorblax {
namespace {

const std::string kGeneralGroup = "General";
const std::string kNoDomain = "None";
const std::string kRandomDomain = "Any Domain (Random)";
const std::string kSeparator = " - ";

constexpr int kLabelLimit = 50;
constexpr int kLabelKeep = 47;

}  // namespace

DomainSelector::DomainSelector(QWidget* parent) : SelectorSection(QStringLiteral("Academic Domain"), parent) {
    setObjectName(QStringLiteral("domain_frame"));
    // Takes the panel's width but stays four tree rows high.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
}

QTreeWidgetItem* DomainSelector::add_group(const DomainGroup& group, bool with_none, bool with_random,
                                           const std::vector<const Subdomain*>& subdomains, bool open) {
    auto* parent = tree_->add_item(nullptr, group.name, {"parent", group.name, std::nullopt});
    QTreeWidgetItem* none_item = nullptr;
    if (with_none) none_item = tree_->add_item(parent, "None", {"child", kNoDomain, std::nullopt});
    if (with_random) tree_->add_item(parent, "Random", {"child", kRandomDomain, std::nullopt});
    for (const auto* sub : subdomains) tree_->add_item(parent, sub->name, {"child", sub->name, std::nullopt});
    parent->setExpanded(open);
    return none_item;
}

void DomainSelector::populate_domain_tree(const Catalogue& catalogue) {
    catalogue_ = &catalogue;
    tree_->clear_items();
    QTreeWidgetItem* none_item = nullptr;
    for (const auto& group : catalogue.domain_guidance) {
        std::vector<const Subdomain*> subdomains;
        for (const auto& sub : group.subdomains) subdomains.push_back(&sub);
        const bool general = group.name == kGeneralGroup;
        // add_group returns null for a group without the "None" item, so the test keeps the one
        // found under "General" while later groups are added.
        if (auto* item = add_group(group, general, general, subdomains, false)) none_item = item;
    }
    selected_label_->setText(QStringLiteral("None"));
    if (none_item) tree_->select_item(none_item, false);
    // Nothing left to choose: no domain is used, and the label must not name one.
    if (!tree_->first_selected()) selected_label_->setText(QString::fromStdString(kNoDomain));
}

void DomainSelector::show_unavailable() {
    // Without a catalogue filter_domains returns at once, so typing in the search box leaves the
    // placeholder in place.
    catalogue_ = nullptr;
    tree_->clear_items();
    tree_->add_placeholder(QStringLiteral("Generator not available"));
}

std::string DomainSelector::value_of(const QTreeWidgetItem* item) const { return tree_->value_of(item, kNoDomain); }

void DomainSelector::on_domain_tree_select() {
    auto* item = tree_->selected_choice();
    // An empty selection leaves the label as it was; get_current_domain_robust relies on that to
    // answer while the tree has no selection.
    if (!item) return;
    const std::string value = value_of(item);
    const std::string text = value == kNoDomain ? "None" : cut_text(value, kLabelLimit, kLabelKeep, "...");
    selected_label_->setText(QString::fromStdString(text));
}

void DomainSelector::filter_domains() {
    if (!catalogue_) return;
    const QString search = search_text();
    const bool searching = !search.isEmpty();
    const std::optional<std::string> previous = tree_->selected_value(kNoDomain);

    tree_->clear_items();
    QTreeWidgetItem* none_item = nullptr;
    for (const auto& group : catalogue_->domain_guidance) {
        const bool group_matches = offered(group.name, search);
        // The special items answer to fixed words, not to their texts.
        const bool general = group.name == kGeneralGroup;
        const bool with_none = general && (offered("none", search) || group_matches);
        const bool with_random =
            general && (offered("any domain", search) || offered("random", search) || group_matches);
        std::vector<const Subdomain*> subdomains;
        for (const auto& sub : group.subdomains) {
            if (group_matches || offered(sub.name, search)) subdomains.push_back(&sub);
        }
        // A group with nothing to offer is left out, even when its own name matches.
        if (!with_none && !with_random && subdomains.empty()) continue;
        if (auto* item = add_group(group, with_none, with_random, subdomains, searching)) none_item = item;
    }

    if (previous) {
        for (const auto& [item, record] : tree_->records()) {
            // Testing the type keeps a group of the same name from being chosen in place of the
            // subdomain.
            if (record.type == "child" && record.value == *previous) return tree_->select_item(item, true);
        }
    }
    // Reached when nothing was selected or the search hides the earlier choice. That choice is not
    // kept aside, so clearing the search later does not bring it back.
    if (none_item) tree_->select_item(none_item, false);
    // Nothing left to choose: no domain is used, and the label must not name one.
    if (!tree_->first_selected()) selected_label_->setText(QString::fromStdString(kNoDomain));
}

std::string DomainSelector::get_current_domain_robust() const {
    if (const auto* item = tree_->first_selected()) return value_of(item);
    const std::string label = selected_label_->text().toStdString();
    // An empty label must stop here: find would match it at position 0 of the first non-empty
    // value.
    if (label.empty() || label == kNoDomain) return kNoDomain;
    // Parents come first in tree order, so "Arts" answers "Arts & Humanities".
    for (const auto& [item, record] : tree_->records()) {
        if (record.value == label) return label;
        if (!record.value.empty() && record.value.find(label) != std::string::npos) return record.value;
    }
    return kNoDomain;
}

void DomainSelector::select_domain_in_tree(const std::string& qualified_domain) {
    // A name not found below leaves nothing selected, and the getter then answers from the label.
    tree_->clearSelection();
    const auto at = qualified_domain.find(kSeparator);
    if (at == std::string::npos) {
        const QString whole = QString::fromStdString(qualified_domain);
        for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
            if (tree_->topLevelItem(i)->text(0) == whole) return tree_->select_item(tree_->topLevelItem(i), true);
        }
        return;
    }
    const QString group = QString::fromStdString(qualified_domain.substr(0, at));
    // "Physics - Optics" has the separator at 7, so the group is the first 7 characters and the
    // subdomain starts at 10. Later separators stay in the subdomain.
    const QString subdomain = QString::fromStdString(qualified_domain.substr(at + kSeparator.size()));
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
        auto* top = tree_->topLevelItem(i);
        if (top->text(0) != group) continue;
        for (int j = 0; j < top->childCount(); ++j) {
            // Compares the shown text, not the stored value: "General - Random" finds the item
            // whose value is "Any Domain (Random)".
            if (top->child(j)->text(0) == subdomain) return tree_->select_item(top->child(j), true);
        }
    }
}

}  // namespace zorblax
