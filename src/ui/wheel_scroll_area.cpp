/*
 * Turns the wheel's vertical angle into whole units and moves the vertical scroll bar by one
 * singleStep for each.
 */
#include "ui/wheel_scroll_area.h"

#include <QScrollBar>
#include <QWheelEvent>

namespace zorblax {

WheelScrollArea::WheelScrollArea(QWidget* parent) : QScrollArea(parent) {}

int WheelScrollArea::wheel_units(int delta) {
    return static_cast<int>(-(static_cast<double>(delta) / 120.0));
}

void WheelScrollArea::on_mousewheel(int delta) {
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->value() + wheel_units(delta) * bar->singleStep());
}

void WheelScrollArea::wheelEvent(QWheelEvent* event) {
    on_mousewheel(event->angleDelta().y());
    // Accepted even when nothing moved, so a parent does not scroll instead.
    event->accept();
}

}  // namespace zorblax
