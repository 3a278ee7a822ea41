#include "ui/selector_section.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStyleOptionGroupBox>
#include <QVBoxLayout>

namespace zorblax {
namespace {

constexpr int kInnerMargin = 10;
constexpr int kRowGap = 5;

}  // namespace

SelectorSection::SelectorSection(const QString& title, QWidget* parent)
    : QGroupBox(title, parent),
      search_(new QLineEdit(this)),
      selected_label_(new QLabel(QStringLiteral("None"), this)),
      tree_(new SelectorTree(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kInnerMargin, kInnerMargin, kInnerMargin, kInnerMargin);
    layout->setSpacing(0);

    auto* search_row = new QHBoxLayout;
    search_row->setSpacing(kRowGap);
    search_row->addWidget(new QLabel(QStringLiteral("Search:"), this));
    search_row->addWidget(search_, 1);
    layout->addSpacing(kRowGap);
    layout->addLayout(search_row);
    layout->addSpacing(kRowGap);

    auto* selected_row = new QHBoxLayout;
    selected_row->setSpacing(kRowGap);
    selected_row->addWidget(new QLabel(QStringLiteral("Selected:"), this));
    selected_label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A long choice must not widen the whole panel; the label takes the row's spare width.
    selected_label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    selected_row->addWidget(selected_label_, 1);
    layout->addLayout(selected_row);
    layout->addSpacing(kRowGap);

    layout->addSpacing(kRowGap);
    layout->addWidget(tree_, 1);
    layout->addSpacing(kRowGap);

    search_->setAccessibleName(QStringLiteral("Search %1").arg(title));
    tree_->setAccessibleName(title);

    connect(tree_, &QTreeWidget::itemSelectionChanged, this, [this] { tree_selection_changed(); });
    search_->installEventFilter(this);
    // Key releases cover typing; this also catches a paste from the context menu.
    // An edit made by a key press is left to that key's release: the search runs once
    // per typed character, and its second run would no longer know the previous choice.
    connect(search_, &QLineEdit::textEdited, this, [this] {
        if (!key_down_) search_key_released();
    });
}

void SelectorSection::set_frame_state(bool enabled) {
    locked_ = !enabled;
    search_->setEnabled(enabled);
    tree_->set_locked(!enabled);
    update();
}

QString SelectorSection::search_text() const { return search_->text().toLower(); }

bool SelectorSection::offered(const std::string& name, const QString& search) {
    return search.isEmpty() || QString::fromStdString(name).toLower().contains(search);
}

void SelectorSection::initStyleOption(QStyleOptionGroupBox* option) const {
    QGroupBox::initStyleOption(option);
    if (!locked_) return;
    const QColor grey(QStringLiteral("grey"));
    option->textColor = grey;
    option->palette.setColor(QPalette::WindowText, grey);
}

bool SelectorSection::eventFilter(QObject* watched, QEvent* event) {
    if (watched == search_ && event->type() == QEvent::KeyPress) key_down_ = true;
    if (watched == search_ && event->type() == QEvent::KeyRelease) {
        key_down_ = false;
        search_key_released();
    }
    return QGroupBox::eventFilter(watched, event);
}

bool SelectorSection::select_value(const std::string& value) {
    for (const auto& [item, record] : tree_->records()) {
        if (record.type == "child" && record.value == value) {
            tree_->select_item(item, true);
            return true;
        }
    }
    return false;
}

}  // namespace zorblax
