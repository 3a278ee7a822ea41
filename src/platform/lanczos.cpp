/*
 * Resizes images with a separable filter, across first and then down, and can compute just a
 * region of the result. LanczosImage prepares the source once, with premultiplied alpha, as both
 * rows and columns; LanczosView holds the weights for one target size. Weights must be prepared
 * for a region before region_lines reads them, which region does itself. Lines pass through
 * per-thread scratch buffers, are turned into QRgb and go to a sink one at a time.
 */
#include "platform/lanczos.h"

#include "platform/lanczos_kernels.h"

#include <algorithm>

namespace zorblax {

using lanczos_kernels::clear_upper_vector_state;
using lanczos_kernels::filter_line;
using lanczos_kernels::kPadding;
using lanczos_kernels::pack_opaque;
using lanczos_kernels::transpose;

namespace {

/** Source rows that one band of the vertical pass may read: about what keeps
 *  the intermediate lines in the processor's cache until they are used. */
constexpr double kBandSourceRows = 128.0;

/** Pillow's premultiplication: channel * alpha / 255, rounded. */
std::uint8_t premultiply(unsigned value, unsigned alpha) {
    // The shifts divide by 255 with rounding and no division: value 200 at alpha 128 gives tmp
    // 25728, then (100 + 25728) >> 8 = 100.
    const unsigned tmp = value * alpha + 128;
    return static_cast<std::uint8_t>(((tmp >> 8) + tmp) >> 8);
}

/** Pillow's inverse, which truncates and keeps the colour where alpha is 0. */
std::uint8_t unpremultiply(unsigned value, unsigned alpha) {
    if (alpha == 0 || alpha == 255) return static_cast<std::uint8_t>(value);
    // Filtering can push a colour above its alpha, hence the clamp: 130 at alpha 128 gives 258 and
    // becomes 255. Truncation makes the round trip lossy, as 100 at alpha 128 gives 199 where
    // premultiply started from 200.
    return static_cast<std::uint8_t>(std::min(255u, 255u * value / alpha));
}

/** Buffers reused from call to call on one thread: a redraw makes several calls
 *  of similar sizes, and fresh buffers would be zeroed and faulted in each time. */
struct Scratch {
    std::vector<std::uint8_t> by_column;
    std::vector<std::uint8_t> rows;
    std::vector<std::uint8_t> out;
    std::vector<std::int32_t> acc;
    std::vector<QRgb> packed;
};

// The buffers are shared by all calls on a thread, so a sink must not start another region_lines
// on that thread while it still needs its line.
Scratch& scratch() {
    thread_local Scratch buffers;
    return buffers;
}

// Byte buffers get kPadding spare bytes beyond the requested size, as rows_ and columns_ do.
// Buffers grow but never shrink, and a growing call invalidates pointers taken from the same
// buffer earlier.
std::uint8_t* sized(std::vector<std::uint8_t>& buffer, std::size_t bytes) {
    if (buffer.size() < bytes + kPadding) buffer.resize(bytes + kPadding);
    return buffer.data();
}

template <typename T>
T* sized(std::vector<T>& buffer, std::size_t count) {
    if (buffer.size() < count) buffer.resize(count);
    return buffer.data();
}

/** Lines of samples, `stride` bytes apart. */
struct Lines {
    const std::uint8_t* data;
    std::size_t stride;
};

/** Turns one line of samples into pixels, undoing premultiplication. */
void pack_line(QRgb* out, const std::uint8_t* s, int channels, int width) {
    if (channels == 3) {
        pack_opaque(out, s, width);
        return;
    }
    for (int x = 0; x < width; ++x, s += 4) {
        out[x] = qRgba(unpremultiply(s[0], s[3]), unpremultiply(s[1], s[3]), unpremultiply(s[2], s[3]), s[3]);
    }
}

}  // namespace

LanczosImage::LanczosImage(const QImage& image) {
    if (image.isNull()) return;
    // A null image has returned by now; the later methods recognise that case by width_ == 0.
    clear_upper_vector_state();
    channels_ = image.hasAlphaChannel() ? 4 : 3;
    const QImage src = image.convertToFormat(channels_ == 4 ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    width_ = src.width();
    height_ = src.height();
    const std::size_t line = static_cast<std::size_t>(width_) * channels_;
    rows_.resize(line * height_ + kPadding);
    for (int y = 0; y < height_; ++y) {
        // QImage pads scan lines to 4 bytes while rows_ is packed tightly: a 5-pixel RGB line has
        // 15 bytes of samples in 16. Copying line by line drops the padding.
        const std::uint8_t* in = src.constScanLine(y);
        std::uint8_t* out = rows_.data() + y * line;
        if (channels_ == 3) {
            std::copy_n(in, line, out);
            continue;
        }
        for (int x = 0; x < width_; ++x, in += 4, out += 4) {
            // Colours are weighted by alpha before filtering, so the hidden colour of transparent
            // pixels does not bleed into visible edges.
            out[0] = premultiply(in[0], in[3]);
            out[1] = premultiply(in[1], in[3]);
            out[2] = premultiply(in[2], in[3]);
            out[3] = in[3];
        }
    }
    columns_.resize(rows_.size());
    // In columns_ each source column is contiguous, height_ * channels_ bytes long, so the pass
    // across can run the same line filter as the pass down.
    transpose(columns_.data(), rows_.data(), height_, width_, channels_);
    // The untouched image serves requests at the source size, which thereby avoid the loss of
    // premultiplying and undoing it.
    original_ = image;
}

QImage LanczosImage::resize_region(QSize size, const QRect& region) const {
    if (width_ == 0 || size.isEmpty()) return {};
    LanczosView view(*this, size);
    return view.region(region);
}

// Sizes are raised to at least 1, so the weight tables never get an empty target; the region
// methods clip against the real size_ and return early.
LanczosView::LanczosView(const LanczosImage& source, QSize size)
    : source_(source),
      size_(size),
      columns_(source.width_, std::max(size.width(), 1)),
      rows_(source.height_, std::max(size.height(), 1)) {}

QImage::Format LanczosView::format() const {
    return source_.has_alpha() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
}

// Call this before using region_lines directly, with a region that covers the one to be drawn. A
// direction whose length does not change needs no weights.
void LanczosView::prepare(const QRect& region) {
    const QRect r = region & QRect(QPoint(0, 0), size_);
    if (source_.width_ == 0 || r.isEmpty()) return;
    clear_upper_vector_state();
    // QRect::right() is the last column inside, so 1 is added for a half-open range: left 10 and
    // width 5 give 10 to 15.
    if (size_.width() != source_.width_) columns_.prepare(r.left(), r.right() + 1);
    if (size_.height() != source_.height_) rows_.prepare(r.top(), r.bottom() + 1);
}

QImage LanczosView::region(const QRect& region) {
    const QRect r = region & QRect(QPoint(0, 0), size_);
    if (source_.width_ == 0 || r.isEmpty()) return {};
    if (size_ == source_.size()) return source_.original_.copy(r).convertToFormat(format());
    prepare(r);
    QImage image(r.size(), format());
    const auto stride = static_cast<std::size_t>(image.bytesPerLine());
    std::uint8_t* bits = image.bits();
    region_lines(r, [&](int y, const QRgb* line, int width) {
        std::copy_n(line, width, reinterpret_cast<QRgb*>(bits + (y - r.top()) * stride));
    });
    return image;
}

// Hands the sink the clipped region's lines from top to bottom, with y in target coordinates. When
// resizing, the line pointer is reused for the next line, so the sink must copy what it wants to
// keep.
void LanczosView::region_lines(const QRect& region, const LineSink& sink) const {
    const LanczosImage& src = source_;
    const QRect r = region & QRect(QPoint(0, 0), size_);
    if (src.width_ == 0 || r.isEmpty()) return;
    if (size_ == src.size()) {
        const QImage part = src.original_.copy(r).convertToFormat(format());
        for (int y = 0; y < r.height(); ++y) {
            sink(r.top() + y, reinterpret_cast<const QRgb*>(part.constScanLine(y)), r.width());
        }
        return;
    }

    clear_upper_vector_state();
    const int c = src.channels_;
    const int x0 = r.left();
    const int width = r.width();
    const bool across = size_.width() != src.width_;
    Scratch& buffers = scratch();
    QRgb* packed = sized(buffers.packed, width);
    auto emit_line = [&](const std::uint8_t* samples, int y) {
        pack_line(packed, samples, c, width);
        sink(y, packed, width);
    };

    // Source rows [first, last) filtered across into the region's columns; the
    // source rows themselves when the width does not change.
    auto horizontal_pass = [&](int first, int last) -> Lines {
        if (!across) {
            const std::size_t line = static_cast<std::size_t>(src.width_) * c;
            return {src.rows_.data() + first * line + x0 * c, line};
        }
        // Each output column is filtered for all wanted rows at once: rows 10 to 138 in RGB make a
        // line of n = 128 * 3 = 384 samples, starting first * c = 30 bytes into each source
        // column.
        const int n = (last - first) * c;
        const std::size_t bytes = static_cast<std::size_t>(width) * n;
        std::uint8_t* by_column = sized(buffers.by_column, bytes);
        std::uint8_t* lines = sized(buffers.rows, bytes);
        std::int32_t* acc = sized(buffers.acc, n);
        const std::size_t column_bytes = static_cast<std::size_t>(src.height_) * c;
        for (int i = 0; i < width; ++i) {
            const int x = x0 + i;
            filter_line(by_column + static_cast<std::size_t>(i) * n, acc,
                        src.columns_.data() + columns_.start(x) * column_bytes + first * c, column_bytes, n,
                        columns_.weights(x), columns_.count(x));
        }
        // by_column holds one line per output column; transposing restores the row order that the
        // vertical pass and emit_line expect.
        transpose(lines, by_column, width, last - first, c);
        return {lines, static_cast<std::size_t>(width) * c};
    };

    // Equal sizes were handled above, so here the width alone changes and the rows need no
    // vertical filtering.
    if (size_.height() == src.height_) {
        const Lines lines = horizontal_pass(r.top(), r.bottom() + 1);
        for (int y = 0; y < r.height(); ++y) emit_line(lines.data + y * lines.stride, r.top() + y);
        return;
    }
    const std::size_t line = static_cast<std::size_t>(width) * c;
    std::uint8_t* out = sized(buffers.out, line);
    // Output rows go in bands whose source rows fit in the cache, so the
    // intermediate lines are still there when the vertical pass reads them.
    const int band = std::max(16, static_cast<int>(kBandSourceRows * size_.height() / src.height_));
    for (int b0 = r.top(); b0 <= r.bottom(); b0 += band) {
        const int b1 = std::min(r.bottom() + 1, b0 + band);
        const int first = rows_.start(b0);
        // The first output row's start and the last one's end bound the band's source rows,
        // because the filter windows move down with y. Rows needed by two bands are filtered
        // across in both.
        const Lines lines = horizontal_pass(first, rows_.start(b1 - 1) + rows_.count(b1 - 1));
        // Taken after horizontal_pass, which may have grown the same buffer and moved it.
        std::int32_t* acc = sized(buffers.acc, line);
        for (int y = b0; y < b1; ++y) {
            // lines begins at source row first, so the absolute start is made relative to it.
            filter_line(out, acc, lines.data + (rows_.start(y) - first) * lines.stride, lines.stride,
                        static_cast<int>(line), rows_.weights(y), rows_.count(y));
            emit_line(out, y);
        }
    }
}

// Prepares the source anew on each call; keep a LanczosImage when resizing the same picture
// repeatedly.
QImage lanczos_resize(const QImage& image, QSize size) {
    return LanczosImage(image).resize(size);
}

}  // namespace zorblax
