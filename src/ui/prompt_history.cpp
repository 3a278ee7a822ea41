#include "ui/prompt_history.h"

#include <QListWidget>
#include <QVBoxLayout>

namespace zorblax {

PromptHistory::PromptHistory(QWidget* parent) : QWidget(parent), list_(new QListWidget(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    connect(list_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        const int row = list_->row(item);
        if (row >= 0 && row < prompts_.size()) emit prompt_chosen(prompts_.at(row));
    });
}

void PromptHistory::add_to_history(const QString& prompt) {
    if (prompts_.contains(prompt)) return;
    prompts_.append(prompt);
    list_->addItem(QString::number(prompts_.size()) + ". " + prompt.left(100));
}

void PromptHistory::clear_history() {
    prompts_.clear();
    list_->clear();
}

}  // namespace zorblax
