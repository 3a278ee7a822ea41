#include "ui/prompt_history.h"

#include "ui/tool_tip.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace zorblax {

namespace {

/** The first `count` characters (code points, not UTF-16 units) of `text`. */
QString head_of(const QString& text, int count) {
    qsizetype end = 0;
    for (int taken = 0; taken < count && end < text.size(); ++taken) {
        end += (text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate()) ? 2 : 1;
    }
    return text.left(end);
}

/** The text with every control character made visible: C0 controls and DEL as their
 *  Control Pictures ("␉" for a tab, "␊" for a line break), the C1 controls as
 *  U+FFFD. A row is one line; without this, a line break or an escape would hide or
 *  garble the rest of it. */
QString visible_controls(QString text) {
    for (QChar& c : text) {
        const char16_t code = c.unicode();
        if (code < 0x20) c = QChar(char16_t(0x2400 + code));
        else if (code == 0x7F) c = QChar(char16_t(0x2421));
        else if (code >= 0x80 && code < 0xA0) c = QChar(char16_t(0xFFFD));
    }
    return text;
}

}  // namespace

PromptHistory::PromptHistory(QWidget* parent)
    : QWidget(parent),
      clear_button_(new QPushButton(QStringLiteral("Clear History"), this)),
      list_(new QListWidget(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* button_row = new QHBoxLayout;
    button_row->setContentsMargins(5, 5, 5, 5);
    button_row->addWidget(clear_button_);
    button_row->addStretch(1);
    layout->addLayout(button_row);
    auto* list_area = new QVBoxLayout;
    list_area->setContentsMargins(5, 5, 5, 5);
    list_area->addWidget(list_);
    layout->addLayout(list_area, 1);

    list_->setAccessibleName(QStringLiteral("Prompt history"));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list_->viewport()->installEventFilter(this);
    new ToolTip(clear_button_, QStringLiteral("Delete all saved prompts from history"));
    connect(clear_button_, &QPushButton::clicked, this, &PromptHistory::clear_history);
}

void PromptHistory::add_to_history(const QString& prompt) {
    if (prompt.isEmpty() || prompts_.contains(prompt)) return;
    prompts_.append(prompt);
    if (prompts_.size() > kMaxEntries) {
        prompts_.removeFirst();
        delete list_->takeItem(0);
    }
    list_->addItem(QString::number(prompts_.size()) + QStringLiteral(". ") + visible_controls(head_of(prompt, kHeadLength)) +
                   QStringLiteral("..."));
}

void PromptHistory::clear_history() {
    prompts_.clear();
    list_->clear();
    emit history_cleared();
}

void PromptHistory::load_from_history() {
    const QList<QListWidgetItem*> selected = list_->selectedItems();
    if (selected.isEmpty()) return;
    const int row = list_->row(selected.first());
    if (row < 0 || row >= prompts_.size()) return;
    emit prompt_chosen(prompts_.at(row));
}

bool PromptHistory::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_->viewport() && event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // Queued, so that the list has handled the click and selected the row under the pointer.
        QMetaObject::invokeMethod(this, &PromptHistory::load_from_history, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace zorblax
