#pragma once

#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <string>
#include <vector>

namespace zorblax::test {

/** The tree's items top to bottom: groups as their text, children indented by two spaces. */
inline std::vector<std::string> tree_lines(const QTreeWidget* tree) {
    std::vector<std::string> out;
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(tree)); *it; ++it) {
        out.push_back(((*it)->parent() ? "  " : "") + (*it)->text(0).toStdString());
    }
    return out;
}

/** The texts of the selected items. */
inline std::vector<std::string> selected_texts(const QTreeWidget* tree) {
    std::vector<std::string> out;
    for (const auto* item : tree->selectedItems()) out.push_back(item->text(0).toStdString());
    return out;
}

inline QTreeWidgetItem* find_item(const QTreeWidget* tree, const std::string& text) {
    const auto found = tree->findItems(QString::fromStdString(text), Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

inline bool any_group_open(const QTreeWidget* tree) {
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        if (tree->topLevelItem(i)->isExpanded()) return true;
    }
    return false;
}

}  // namespace zorblax::test
