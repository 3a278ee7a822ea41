#include "ui/elided_label.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace zorblax {

void ElidedLabel::paintEvent(QPaintEvent* event) {
    QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    // A framed label indents its text by half an "x" unless told otherwise, as QLabel does.
    int inset = indent();
    if (inset < 0) inset = frameWidth() > 0 ? fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 - margin() : 0;
    if (alignment() & Qt::AlignRight) {
        room.setRight(room.right() - inset);
    } else {
        room.setLeft(room.left() + inset);
    }
    const QString full = text();
    if (fontMetrics().horizontalAdvance(full) <= room.width()) {
        QLabel::paintEvent(event);
        return;
    }
    QFrame::paintEvent(event);  // the frame, without QLabel's text
    QPainter painter(this);
    const QString shown = fontMetrics().elidedText(full, Qt::ElideRight, room.width());
    style()->drawItemText(&painter, room, static_cast<int>(alignment()), palette(), isEnabled(), shown,
                          foregroundRole());
}

}  // namespace zorblax
