#pragma once

#include "render/zoom_tiles.h"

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
 *  so a 500 % view costs what the window shows. Sizes and positions are in
 *  logical pixels; the tiles are resampled in device pixels, so a high-density
 *  screen shows twice the detail rather than an enlarged copy.
 *
 *  The wheel scrolls (Shift + wheel sideways), the arrow keys too, and a left
 *  drag pans with a hand cursor. When there is nothing to pan (or with Ctrl
 *  held) a left drag asks to drag the image out instead. Ctrl + wheel asks for
 *  zoom steps; the canvas itself never changes the zoom. */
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

    /** Moves the photo without resampling it (its size stays). */
    void move_photo(QPoint position);
    /** True when the photo is larger than the canvas in either direction. */
    bool can_pan() const;

    /** The tiles of the photo now shown (in device pixels), or nullptr. */
    const ZoomTiles* tiles() const { return tiles_.get(); }
    /** The laid-out image the photo is resampled from, or nullptr. */
    const LanczosImage* source() const { return source_.get(); }

signals:
    /** Ctrl + wheel: positive steps zoom in, negative out, about `anchor` (widget coordinates). */
    void wheel_zoom_requested(int steps, QPoint anchor);
    /** The canvas changed size (after the scroll ranges were updated). */
    void resized();
    /** A left drag that does not pan: the user wants to take the image elsewhere. */
    void drag_out_requested();
    /** Ctrl+C while the canvas has the focus. */
    void copy_requested();
    /** A right click on a shown photo, at `global` screen coordinates. */
    void context_menu_requested(QPoint global);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    enum class Drag { None, Pan, Out };

    void update_scroll_ranges();
    void update_cursor();
    void make_tiles();
    void scroll_by(QPoint delta);
    /** Schedules a paint of the whole canvas; scrolling until then moves nothing. */
    void repaint_all();

    std::shared_ptr<const LanczosImage> source_;
    std::unique_ptr<ZoomTiles> tiles_;
    std::unique_ptr<ZoomTiles> retired_tiles_;  ///< the previous view's, freed after the next frame
    qreal tiles_ratio_ = 1.0;  ///< the device pixel ratio the tiles were made for
    QRect photo_rect_;
    QScrollBar* horizontal_ = nullptr;
    QScrollBar* vertical_ = nullptr;
    QPoint shown_offset_;
    bool repaint_all_ = false;
    bool laid_out_ = false;
    int zoom_remainder_ = 0;
    Drag drag_ = Drag::None;
    QPoint press_position_;
    QPoint press_offset_;
};

}  // namespace zorblax
