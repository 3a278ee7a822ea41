#include "ui/tool_tip.h"

#include <QEvent>
#include <QLabel>
#include <QWidget>

namespace zorblax {

ToolTip::ToolTip(QWidget* widget, const QString& text) : QObject(widget), widget_(widget), text_(text) {
    widget_->installEventFilter(this);
}

void ToolTip::show_tooltip() {}

void ToolTip::hide_tooltip() {}

bool ToolTip::eventFilter(QObject* watched, QEvent* event) {
    return QObject::eventFilter(watched, event);
}

}  // namespace zorblax
