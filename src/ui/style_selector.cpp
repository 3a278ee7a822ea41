/*
 * Fills the style tree from a catalogue, narrows it to a search text and keeps the label naming
 * the chosen style in step. populate_style_tree remembers a pointer to the catalogue and
 * filter_styles_tree rebuilds the tree from it, so the catalogue must stay alive until another
 * one, or null, is passed. Every rebuild discards the items, so a selection is carried across as a
 * value and looked up again among the new records. Each record holds a kind, a value and, for
 * catalogue styles only, the text shown.
 */
#include "ui/style_selector.h"

#include <QLabel>
#include <QLineEdit>

namespace zorblax {
namespace {

const std::string kSpecialOptions = "Special Options";
const std::string kNoStyle = "none";
const std::string kRandomStyle = "Any Style (Random)";
const std::string kAnyStyle = "any";

constexpr int kDisplayLimit = 90;
// The full tree and the filtered tree hand cut_text different marks, so a style's shown text can
// differ between them. Compare styles by their value, which is always the whole name.
const std::string kPopulatedCutMark = ".";
const std::string kFilteredCutMark = "...";

}  // namespace

StyleSelector::StyleSelector(QWidget* parent) : SelectorSection(QStringLiteral("Artistic Style"), parent) {
    setObjectName(QStringLiteral("style_frame"));
    // Unlike the domain section, this one takes the panel's spare height.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    // Starts with the placeholder; the real tree comes when populate_style_tree is called with a
    // catalogue.
    populate_style_tree(nullptr);
}

QTreeWidgetItem* StyleSelector::add_style(QTreeWidgetItem* category, const std::string& style,
                                          const std::string& cut_mark) {
    const std::string shown = cut_text(style, kDisplayLimit, kDisplayLimit, cut_mark);
    // The whole name is the value and the cut text is only for display. Special items and
    // categories leave the display text unset, and filter_styles_tree relies on that to tell
    // styles from categories.
    return tree_->add_item(category, shown, {"child", style, shown});
}

void StyleSelector::populate_style_tree(const Catalogue* catalogue) {
    catalogue_ = catalogue;
    tree_->clear_items();
    if (!catalogue || catalogue->styles.empty()) {
        tree_->add_placeholder(QStringLiteral("Styles not available"));
        return;
    }
    auto* special = tree_->add_item(nullptr, kSpecialOptions, {"parent", kSpecialOptions, std::nullopt});
    auto* none_item = tree_->add_item(special, "None", {"child", kNoStyle, std::nullopt});
    tree_->add_item(special, "Random", {"child", kRandomStyle, std::nullopt});
    for (const auto& category : catalogue->styles) {
        auto* parent = tree_->add_item(nullptr, category.name, {"parent", category.name, std::nullopt});
        for (const auto& style : category.styles) add_style(parent, style, kPopulatedCutMark);
    }
    selected_label_->setText(QStringLiteral("None"));
    tree_->select_item(none_item, false);
}

void StyleSelector::show_unavailable() {
    // Passing null also drops the catalogue, so a later filter_styles_tree returns at once and the
    // placeholder stays.
    populate_style_tree(nullptr);
    search_->setEnabled(false);
    tree_->set_user_input_blocked(true);
}

void StyleSelector::set_search_enabled(bool enabled) { search_->setEnabled(enabled); }

std::string StyleSelector::value_of(const QTreeWidgetItem* item) const { return tree_->value_of(item, kNoStyle); }

void StyleSelector::on_style_tree_select() {
    auto* item = tree_->selected_choice();
    // With no choice selected the label is left as it is; filter_styles_tree resets it itself when
    // nothing is selected.
    if (!item) return;
    const auto* record = tree_->record_of(item);
    const std::string value = value_of(item);
    std::string text;
    if (value == kNoStyle) {
        text = "None";
    } else if (value == kRandomStyle) {
        text = kRandomStyle;
    } else if (record && record->display_text) {
        text = *record->display_text;
    } else {
        text = cut_text(value, kDisplayLimit, kDisplayLimit, kPopulatedCutMark);
    }
    selected_label_->setText(QString::fromStdString(text));
}

void StyleSelector::filter_styles_tree() {
    if (!catalogue_) return;
    const QString search = search_text();
    const bool searching = !search.isEmpty();
    // Has to be read before clear_items, which removes the item the selection refers to.
    const std::optional<std::string> previous = tree_->selected_value(kNoStyle);

    tree_->clear_items();
    // The special items answer to fixed words, not to their texts.
    const bool with_none = offered("none", search);
    const bool with_any = offered("any style", search) || offered("random", search);
    QTreeWidgetItem* none_item = nullptr;
    QTreeWidgetItem* any_item = nullptr;
    if (with_none || with_any) {
        auto* special = tree_->add_item(nullptr, kSpecialOptions, {"parent", kSpecialOptions, std::nullopt});
        if (with_none) none_item = tree_->add_item(special, "None", {"child", kNoStyle, std::nullopt});
        if (with_any) any_item = tree_->add_item(special, kRandomStyle, {"child", kAnyStyle, std::nullopt});
        special->setExpanded(true);
    }
    QTreeWidgetItem* first_style = nullptr;
    for (const auto& category : catalogue_->styles) {
        // A category whose own name matches brings in all its styles; otherwise each style has to
        // match by itself.
        const bool category_matches = offered(category.name, search);
        QTreeWidgetItem* parent = nullptr;
        for (const auto& style : category.styles) {
            if (!category_matches && !offered(style, search)) continue;
            // The category row is made with its first matching style, so a category without a
            // match does not appear. If one of three styles matches, the row has that single
            // child.
            if (!parent) parent = tree_->add_item(nullptr, category.name, {"parent", category.name, std::nullopt});
            auto* item = add_style(parent, style, kFilteredCutMark);
            if (!first_style) first_style = item;
        }
        // Search results are opened so the matches can be seen; with the search cleared the
        // categories are folded again.
        if (parent) parent->setExpanded(searching);
    }

    QTreeWidgetItem* choice = nullptr;
    if (previous) {
        if (*previous == kNoStyle && none_item) return tree_->select_item(none_item, true);
        if (*previous == kAnyStyle && any_item) return tree_->select_item(any_item, true);
        for (const auto& [item, record] : tree_->records()) {
            // Requiring a display text keeps a category of the same name from being taken for the
            // style.
            if (record.display_text && record.value == *previous) return tree_->select_item(item, true);
        }
        // The former choice was filtered out: fall back to None if it is offered, else to the
        // first style left.
        choice = none_item ? none_item : first_style;
    } else if (!searching) {
        choice = none_item;
    } else {
        // A search with no earlier choice prefers a real style and takes a special item only when
        // no style matches.
        choice = first_style ? first_style : (none_item ? none_item : any_item);
    }
    if (choice) tree_->select_item(choice, false);
    // Nothing left to choose: no style is used, and the label must not name one.
    if (!tree_->first_selected()) selected_label_->setText(QStringLiteral("None"));
}

std::string StyleSelector::get_current_style_robust() const {
    // A selected item decides. Only without one is the label traced back to a record, first by
    // shown text, as a long name may be cut there, then by value. A label that fits no record
    // counts as no style.
    if (const auto* item = tree_->first_selected()) return value_of(item);
    const std::string label = selected_style_label()->text().toStdString();
    if (label.empty() || label == "None") return kNoStyle;
    for (const auto& [item, record] : tree_->records()) {
        if (record.display_text == label) return record.value;
        if (record.value == label) return label;
    }
    return kNoStyle;
}

void StyleSelector::select_style_in_tree(const std::string& style) {
    tree_->clearSelection();
    for (const auto& [item, record] : tree_->records()) {
        if (record.value != style) continue;
        // The select handler runs after this and has the last word, as for a click.
        const std::string shown = record.display_text ? *record.display_text : cut_text(style, kDisplayLimit,
                                                                                         kDisplayLimit, "...");
        selected_label_->setText(QString::fromStdString(shown));
        return tree_->select_item(item, true);
    }
    // The style is not in the tree, so the None item is selected in its place if the tree has one.
    for (const auto& [item, record] : tree_->records()) {
        if (record.value != kNoStyle) continue;
        selected_label_->setText(QStringLiteral("None"));
        return tree_->select_item(item, false);
    }
}

}  // namespace zorblax
