#pragma once

#include "render/lanczos_axis.h"

#include <QImage>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <functional>
#include <vector>

namespace zorblax {

/** An image laid out for repeated Lanczos-3 resampling with Pillow's arithmetic
 *  (`Image.LANCZOS`): a separable filter, horizontal pass first into 8-bit
 *  samples, then the vertical pass; weights in 22-bit fixed point (LanczosAxis);
 *  transparent images resampled with premultiplied alpha. Results match
 *  Pillow's to the level.
 *
 *  Any rectangle of any output size can be computed on its own and equals the
 *  same rectangle of the whole resize, so a viewer can draw only what is on
 *  screen (LanczosView). Immutable once built, so one instance may serve
 *  several threads. */
class LanczosImage {
public:
    /** Grey and palette images are taken as RGB; images with an alpha channel
     *  keep it. A null image gives an empty source. */
    explicit LanczosImage(const QImage& image);

    QSize size() const { return {width_, height_}; }
    bool has_alpha() const { return channels_ == 4; }
    /** The image this was built from (shared, not copied). */
    const QImage& original() const { return original_; }

    /** The part `region` of this image resized to `size`. Opaque images give
     *  Format_RGB32, others Format_ARGB32. The region is clipped to the output;
     *  an empty result is a null image. */
    QImage resize_region(QSize size, const QRect& region) const;
    QImage resize(QSize size) const { return resize_region(size, QRect(QPoint(0, 0), size)); }

private:
    friend class LanczosView;

    int width_ = 0;
    int height_ = 0;
    int channels_ = 3;
    /** Row-major samples, alpha premultiplied. */
    std::vector<std::uint8_t> rows_;
    /** The same samples column-major, so that the horizontal pass reads each
     *  source column as one contiguous run. */
    std::vector<std::uint8_t> columns_;
    /** The caller's image, returned as it is when the size does not change. */
    QImage original_;
};

/** One output size of a LanczosImage, whose regions are computed on request.
 *  It keeps the filter weights it has needed, so the many regions of one view
 *  (tiles, scrolling) share them. The source must outlive the view.
 *
 *  region() and prepare() change the view and are for one thread at a time;
 *  once a rectangle has been prepared, several threads may compute lines of
 *  parts of it together with region_lines(). */
class LanczosView {
public:
    /** Receives row `y` of the view (view coordinates) as `width` pixels of the
     *  output format; the pointer is valid during the call only. */
    using LineSink = std::function<void(int y, const QRgb* line, int width)>;

    LanczosView(const LanczosImage& source, QSize size);

    QSize size() const { return size_; }
    /** The output format: Format_RGB32 for opaque sources, else Format_ARGB32. */
    QImage::Format format() const;
    /** The part `region` of the view, as LanczosImage::resize_region. */
    QImage region(const QRect& region);

    /** Makes the filter weights of `region` ready. */
    void prepare(const QRect& region);
    /** Computes the lines of `region` (clipped to the view), top to bottom, and
     *  hands each to `sink`. `region` must lie in a prepared rectangle. */
    void region_lines(const QRect& region, const LineSink& sink) const;

private:
    const LanczosImage& source_;
    QSize size_;
    LanczosAxis columns_;
    LanczosAxis rows_;
};

/** The whole image resized to `size` (see LanczosImage). */
QImage lanczos_resize(const QImage& image, QSize size);

/** The whole image resized to `size` into `out`, pixel for pixel as
 *  LanczosImage::resize computes it, for code that resizes many images one after
 *  the other (an export): the source is read in bands as it is filtered, with no
 *  copy of the whole of it, and `out` keeps its memory when it already has the
 *  size and format and shares it with no other image, so fresh memory is paid for
 *  once. Opaque images give Format_RGB888 (what an encoder wants), others
 *  Format_ARGB32. A null image or an empty size gives a null image. */
void lanczos_resize_into(const QImage& image, QSize size, QImage& out);

}  // namespace zorblax
