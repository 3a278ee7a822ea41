#pragma once

#include "platform/zoom_tiles.h"

#include <QPoint>
#include <QRect>
#include <QWidget>

#include <memory>

class QScrollBar;

namespace zorblax {

class LanczosImage;

/** The white drawing area of the viewer. It shows one photo, a view of the
 *  image at some size, placed at a point of the canvas; the photo's bounds are
 *  the scroll region, moved through two scroll bars that the viewer lays out
 *  where it wants them. Only the part on screen is resampled, a tile at a time,
 *  so a 500 % view costs what the window shows. Ctrl + wheel asks for zoom
 *  steps; the canvas itself never changes the zoom. */
class ImageCanvas : public QWidget {
    Q_OBJECT
public:
    explicit ImageCanvas(QWidget* parent = nullptr);

    /** The scroll bars that move the view; the canvas keeps their ranges. */
    void attach_scroll_bars(QScrollBar* horizontal, QScrollBar* vertical);

    /** Replaces the photo with `source` resized to `photo_size`, its top-left
     *  corner at `position`. An empty size leaves the canvas empty. */
    void show_photo(std::shared_ptr<const LanczosImage> source, QSize photo_size, QPoint position);
    void clear();

    /** The canvas size to lay a photo out in: 1 x 1 until the canvas has been
     *  laid out, as nothing is known of its size before that. */
    QSize present_size() const;

    /** Where the photo lies in canvas coordinates (the scroll region); empty when none. */
    QRect photo_rect() const { return photo_rect_; }
    /** The canvas point at the widget's top-left corner. */
    QPoint scroll_offset() const;
    void set_scroll_offset(QPoint offset);

    /** The tiles of the photo now shown, or nullptr. */
    const ZoomTiles* tiles() const { return tiles_.get(); }

signals:
    /** Ctrl + wheel: positive steps zoom in, negative out, about `anchor` (widget coordinates). */
    void wheel_zoom_requested(int steps, QPoint anchor);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void update_scroll_ranges();

    std::unique_ptr<ZoomTiles> tiles_;
    QRect photo_rect_;
    QScrollBar* horizontal_ = nullptr;
    QScrollBar* vertical_ = nullptr;
    QPoint shown_offset_;
    bool laid_out_ = false;
    int wheel_remainder_ = 0;
};

}  // namespace zorblax
