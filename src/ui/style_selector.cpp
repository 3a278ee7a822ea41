#include "ui/style_selector.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace zorblax {

StyleSelector::StyleSelector(QWidget* parent)
    : QGroupBox(QStringLiteral("Artistic Style"), parent),
      style_search_(new QLineEdit(this)),
      selected_style_label_(new QLabel(QStringLiteral("None"), this)),
      style_tree_(new QTreeWidget(this)) {
    auto* layout = new QVBoxLayout(this);
    auto* search_row = new QHBoxLayout;
    search_row->addWidget(new QLabel(QStringLiteral("Search:"), this));
    search_row->addWidget(style_search_, 1);
    layout->addLayout(search_row);
    auto* selected_row = new QHBoxLayout;
    selected_row->addWidget(new QLabel(QStringLiteral("Selected:"), this));
    selected_row->addWidget(selected_style_label_, 1);
    layout->addLayout(selected_row);
    style_tree_->setHeaderHidden(true);
    layout->addWidget(style_tree_);
    populate_style_tree(nullptr);
}

void StyleSelector::populate_style_tree(const Catalogue*) { show_unavailable(); }

void StyleSelector::show_unavailable() {
    style_tree_->clear();
    style_tree_->addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("Styles not available")}));
}

void StyleSelector::set_frame_state(bool enabled) { setEnabled(enabled); }

void StyleSelector::set_search_enabled(bool enabled) { style_search_->setEnabled(enabled); }

std::string StyleSelector::get_current_style_robust() const { return "none"; }

void StyleSelector::select_random_style_in_tree(const std::string&) {}

}  // namespace zorblax
