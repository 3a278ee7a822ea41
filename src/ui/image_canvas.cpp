#include "ui/image_canvas.h"

#include "render/lanczos.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace zorblax {

namespace {
constexpr int kWheelNotch = 120;  // angle delta of one wheel notch, in eighths of a degree
constexpr int kScrollStep = 20;
constexpr int kWheelScroll = 3 * kScrollStep;  // pixels per notch, as Qt's own scroll areas move

/** The device pixels that cover a rectangle of logical pixels. */
QRect to_device(const QRect& logical, qreal ratio) {
    const int left = static_cast<int>(std::floor(logical.x() * ratio));
    const int top = static_cast<int>(std::floor(logical.y() * ratio));
    const int right = static_cast<int>(std::ceil((logical.x() + logical.width()) * ratio));
    const int bottom = static_cast<int>(std::ceil((logical.y() + logical.height()) * ratio));
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}
}  // namespace

ImageCanvas::ImageCanvas(QWidget* parent) : QWidget(parent) {
    // Every pixel is painted (white around the photo), so Qt need not clear first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(0, 0);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Image"));  // arrow keys and Ctrl+C once clicked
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
            // Nothing worth moving when all of it is to be painted anew.
            if (!delta.isNull() && !repaint_all_) scroll(-delta.x(), -delta.y());
        });
    }
    update_scroll_ranges();
}

void ImageCanvas::show_photo(std::shared_ptr<const LanczosImage> source, QSize photo_size, QPoint position) {
    if (!source || photo_size.isEmpty()) {
        clear();
        return;
    }
    repaint_all();
    source_ = std::move(source);
    photo_rect_ = QRect(position, photo_size);
    make_tiles();
    update_scroll_ranges();
    shown_offset_ = scroll_offset();
    update_cursor();
}

void ImageCanvas::make_tiles() {
    tiles_ratio_ = devicePixelRatioF();
    const QSize device(std::max(1, static_cast<int>(std::lround(photo_rect_.width() * tiles_ratio_))),
                       std::max(1, static_cast<int>(std::lround(photo_rect_.height() * tiles_ratio_))));
    // The old view's tiles (up to the whole cache) are let go once this frame
    // is out: returning their memory is no part of drawing the new one.
    retired_tiles_ = std::move(tiles_);
    if (retired_tiles_) QTimer::singleShot(0, this, [this] { retired_tiles_.reset(); });
    tiles_ = std::make_unique<ZoomTiles>(source_, device, tiles_ratio_);
}

void ImageCanvas::move_photo(QPoint position) {
    if (photo_rect_.isEmpty() || photo_rect_.topLeft() == position) return;
    repaint_all();
    photo_rect_.moveTopLeft(position);
    update_scroll_ranges();
    shown_offset_ = scroll_offset();
    update_cursor();
}

void ImageCanvas::clear() {
    repaint_all();
    source_.reset();
    tiles_.reset();
    retired_tiles_.reset();
    photo_rect_ = QRect();
    update_scroll_ranges();
    shown_offset_ = scroll_offset();
    update_cursor();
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

void ImageCanvas::scroll_by(QPoint delta) {
    set_scroll_offset(scroll_offset() + delta);
}

bool ImageCanvas::can_pan() const {
    return (horizontal_ && horizontal_->maximum() > 0) || (vertical_ && vertical_->maximum() > 0);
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

void ImageCanvas::update_cursor() {
    if (drag_ == Drag::Pan) setCursor(Qt::ClosedHandCursor);
    else if (can_pan()) setCursor(Qt::OpenHandCursor);
    else unsetCursor();
}

void ImageCanvas::repaint_all() {
    repaint_all_ = true;
    update();
}

void ImageCanvas::paintEvent(QPaintEvent* event) {
    repaint_all_ = false;
    QPainter painter(this);
    const QPoint offset = scroll_offset();
    const QRect photo_on_screen = photo_rect_.translated(-offset);
    if (!tiles_) {
        painter.fillRect(event->rect(), Qt::white);
        return;
    }
    // White around the photo; the tiles cover the photo itself.
    for (const QRect& around : event->region() - photo_on_screen) painter.fillRect(around, Qt::white);
    if (devicePixelRatioF() != tiles_ratio_) make_tiles();  // moved to a screen of another density
    const QRect wanted = event->rect().translated(offset) & photo_rect_;
    if (wanted.isEmpty()) return;
    const QPointF origin = photo_on_screen.topLeft();
    const QRect device = to_device(wanted.translated(-photo_rect_.topLeft()), tiles_ratio_);
    for (const auto& tile : tiles_->tiles_for(device)) {
        painter.drawImage(origin + QPointF(tile.rect.topLeft()) / tiles_ratio_, tile.image);
    }
}

void ImageCanvas::resizeEvent(QResizeEvent* event) {
    laid_out_ = true;
    update_scroll_ranges();
    update_cursor();
    QWidget::resizeEvent(event);
    emit resized();
}

void ImageCanvas::wheelEvent(QWheelEvent* event) {
    if (event->modifiers() & Qt::ControlModifier) {
        // Fine-grained wheels send fractions of a notch; a step is taken per whole notch.
        zoom_remainder_ += event->angleDelta().y();
        const int steps = zoom_remainder_ / kWheelNotch;
        zoom_remainder_ -= steps * kWheelNotch;
        if (steps != 0) emit wheel_zoom_requested(steps, event->position().toPoint());
        event->accept();
        return;
    }
    QPoint delta = event->pixelDelta();
    if (delta.isNull()) delta = event->angleDelta() * kWheelScroll / kWheelNotch;
    if (event->modifiers() & Qt::ShiftModifier) {
        delta = QPoint(delta.x() != 0 ? delta.x() : delta.y(), 0);
    }
    scroll_by(-delta);
    event->accept();
}

void ImageCanvas::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        emit copy_requested();
        return;
    }
    const int page_y = std::max(1, height() - kScrollStep);
    switch (event->key()) {
        case Qt::Key_Left: scroll_by({-kScrollStep, 0}); break;
        case Qt::Key_Right: scroll_by({kScrollStep, 0}); break;
        case Qt::Key_Up: scroll_by({0, -kScrollStep}); break;
        case Qt::Key_Down: scroll_by({0, kScrollStep}); break;
        case Qt::Key_PageUp: scroll_by({0, -page_y}); break;
        case Qt::Key_PageDown: scroll_by({0, page_y}); break;
        case Qt::Key_Home: set_scroll_offset({0, 0}); break;
        case Qt::Key_End: set_scroll_offset({scroll_offset().x(), vertical_ ? vertical_->maximum() : 0}); break;
        default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

void ImageCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || photo_rect_.isEmpty()) {
        QWidget::mousePressEvent(event);
        return;
    }
    press_position_ = event->position().toPoint();
    press_offset_ = scroll_offset();
    drag_ = can_pan() && !(event->modifiers() & Qt::ControlModifier) ? Drag::Pan : Drag::Out;
    update_cursor();
    event->accept();
}

void ImageCanvas::mouseMoveEvent(QMouseEvent* event) {
    const QPoint moved = event->position().toPoint() - press_position_;
    if (drag_ == Drag::Pan) {
        set_scroll_offset(press_offset_ - moved);
    } else if (drag_ == Drag::Out && moved.manhattanLength() >= QApplication::startDragDistance()) {
        drag_ = Drag::None;
        emit drag_out_requested();
    }
    event->accept();
}

void ImageCanvas::mouseReleaseEvent(QMouseEvent* event) {
    drag_ = Drag::None;
    update_cursor();
    event->accept();
}

void ImageCanvas::contextMenuEvent(QContextMenuEvent* event) {
    if (photo_rect_.isEmpty()) return;
    emit context_menu_requested(event->globalPos());
    event->accept();
}

}  // namespace zorblax
