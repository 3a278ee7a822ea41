#include "ui/tool_tip.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace zorblax {
namespace {
constexpr int kOffset = 25;
}

ToolTip::ToolTip(QWidget* widget, const QString& text) : QObject(widget), widget_(widget), text_(text) {
    // A newer tooltip replaces an older one on the same widget.
    for (ToolTip* earlier : widget_->findChildren<ToolTip*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (earlier == this) continue;
        earlier->hide_tooltip();
        widget_->removeEventFilter(earlier);
        earlier->deleteLater();
    }
    widget_->installEventFilter(this);
}

void ToolTip::show_tooltip() {
    if (tooltip_window_ || text_.isEmpty()) return;
    // A tooltip window is frameless and unmanaged; it must not take the pointer
    // either, or appearing under the pointer would send the widget a leave event.
    auto* window = new QWidget(widget_, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput);
    window->setObjectName(QStringLiteral("tooltip_window"));
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(text_, window);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setFont(QFont(QStringLiteral("Arial"), 9));
    label->setStyleSheet(QStringLiteral("QLabel { background-color: #ffffe0; color: black;"
                                        " border: 1px solid black; padding: 2px 4px; }"));
    layout->addWidget(label);
    window->adjustSize();
    window->move(widget_->mapToGlobal(QPoint(0, 0)) + QPoint(kOffset, kOffset));
    window->show();
    tooltip_window_ = window;
}

void ToolTip::hide_tooltip() {
    if (!tooltip_window_) return;
    delete tooltip_window_.data();
    tooltip_window_ = nullptr;
}

bool ToolTip::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget_) {
        switch (event->type()) {
        case QEvent::Enter:
            show_tooltip();
            break;
        case QEvent::Leave:
        case QEvent::Hide:
            hide_tooltip();
            break;
        case QEvent::ToolTip:
            return true;  // ours replaces Qt's delayed tooltip
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace zorblax
