#include "ui/domain_selector.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace zorblax {

DomainSelector::DomainSelector(QWidget* parent)
    : QGroupBox(QStringLiteral("Academic Domain"), parent),
      domain_search_(new QLineEdit(this)),
      selected_domain_label_(new QLabel(QStringLiteral("None"), this)),
      domain_tree_(new QTreeWidget(this)) {
    auto* layout = new QVBoxLayout(this);
    auto* search_row = new QHBoxLayout;
    search_row->addWidget(new QLabel(QStringLiteral("Search:"), this));
    search_row->addWidget(domain_search_, 1);
    layout->addLayout(search_row);
    auto* selected_row = new QHBoxLayout;
    selected_row->addWidget(new QLabel(QStringLiteral("Selected:"), this));
    selected_row->addWidget(selected_domain_label_, 1);
    layout->addLayout(selected_row);
    domain_tree_->setHeaderHidden(true);
    layout->addWidget(domain_tree_);
}

void DomainSelector::populate_domain_tree(const Catalogue&) {}

void DomainSelector::show_unavailable() {
    domain_tree_->clear();
    domain_tree_->addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("Generator not available")}));
}

void DomainSelector::set_frame_state(bool enabled) { setEnabled(enabled); }

std::string DomainSelector::get_current_domain_robust() const { return selected_domain_label_->text().toStdString(); }

void DomainSelector::select_random_domain_in_tree(const std::string&) {}

}  // namespace zorblax
