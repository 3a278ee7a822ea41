#include "ui/image_canvas.h"

#include "platform/lanczos.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace zorblax {

namespace {
constexpr int kWheelNotch = 120;  // angle delta of one wheel notch, in eighths of a degree
constexpr int kScrollStep = 20;
}  // namespace

ImageCanvas::ImageCanvas(QWidget* parent) : QWidget(parent) {
    // Every pixel is painted (white around the photo), so Qt need not clear first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(0, 0);
}

void ImageCanvas::attach_scroll_bars(QScrollBar* horizontal, QScrollBar* vertical) {
    horizontal_ = horizontal;
    vertical_ = vertical;
    for (QScrollBar* bar : {horizontal_, vertical_}) {
        bar->setSingleStep(kScrollStep);
        connect(bar, &QScrollBar::valueChanged, this, [this] {
            // Move what is on screen and paint only the strip that comes into view.
            const QPoint offset = scroll_offset();
            const QPoint delta = offset - shown_offset_;
            shown_offset_ = offset;
            if (!delta.isNull()) scroll(-delta.x(), -delta.y());
        });
    }
    update_scroll_ranges();
}

void ImageCanvas::show_photo(std::shared_ptr<const LanczosImage> source, QSize photo_size, QPoint position) {
    if (!source || photo_size.isEmpty()) {
        clear();
        return;
    }
    tiles_ = std::make_unique<ZoomTiles>(std::move(source), photo_size);
    photo_rect_ = QRect(position, photo_size);
    update_scroll_ranges();
    shown_offset_ = scroll_offset();
    update();
}

void ImageCanvas::clear() {
    tiles_.reset();
    photo_rect_ = QRect();
    update_scroll_ranges();
    shown_offset_ = scroll_offset();
    update();
}

QSize ImageCanvas::present_size() const {
    return laid_out_ ? size() : QSize(1, 1);
}

QPoint ImageCanvas::scroll_offset() const {
    return {horizontal_ ? horizontal_->value() : 0, vertical_ ? vertical_->value() : 0};
}

void ImageCanvas::set_scroll_offset(QPoint offset) {
    if (horizontal_) horizontal_->setValue(offset.x());
    if (vertical_) vertical_->setValue(offset.y());
}

void ImageCanvas::update_scroll_ranges() {
    if (!horizontal_ || !vertical_) return;
    // The photo never lies left of or above the canvas origin, so the region
    // to scroll over runs from 0 to its far edge.
    const int far_x = photo_rect_.isEmpty() ? 0 : photo_rect_.right() + 1;
    const int far_y = photo_rect_.isEmpty() ? 0 : photo_rect_.bottom() + 1;
    horizontal_->setRange(0, std::max(0, far_x - width()));
    horizontal_->setPageStep(std::max(1, width()));
    vertical_->setRange(0, std::max(0, far_y - height()));
    vertical_->setPageStep(std::max(1, height()));
}

void ImageCanvas::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), Qt::white);
    if (!tiles_) return;
    const QPoint offset = scroll_offset();
    const QRect wanted = event->rect().translated(offset) & photo_rect_;
    if (wanted.isEmpty()) return;
    const QPoint origin = photo_rect_.topLeft() - offset;
    for (const auto& tile : tiles_->tiles_for(wanted.translated(-photo_rect_.topLeft()))) {
        painter.drawImage(tile.rect.topLeft() + origin, tile.image);
    }
}

void ImageCanvas::resizeEvent(QResizeEvent* event) {
    laid_out_ = true;
    update_scroll_ranges();
    QWidget::resizeEvent(event);
}

void ImageCanvas::wheelEvent(QWheelEvent* event) {
    if (!(event->modifiers() & Qt::ControlModifier)) {
        event->ignore();
        return;
    }
    // Fine-grained wheels send fractions of a notch; a step is taken per whole notch.
    wheel_remainder_ += event->angleDelta().y();
    const int steps = wheel_remainder_ / kWheelNotch;
    wheel_remainder_ -= steps * kWheelNotch;
    if (steps != 0) emit wheel_zoom_requested(steps, event->position().toPoint());
    event->accept();
}

}  // namespace zorblax
