/*
 * Resizes images with a separable filter, first across and then down, on byte samples whose
 * colours are premultiplied when there is alpha. LanczosImage keeps the source both by rows and by
 * columns, so one line filter serves both directions; LanczosView adds the weights for one output
 * size and passes finished rows to a sink. lanczos_resize_into() does the same work for a whole
 * image in one call, laying out only the source rows of the current band. Both paths take their
 * working buffers from one block per thread, and weights must be prepared before lines are
 * filtered.
 */
#include "render/lanczos.h"

#include "render/huge_pages.h"
#include "render/lanczos_kernels.h"

#include <algorithm>
#include <new>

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
    // Gives the rounded quotient without a division. For 200 at alpha 128: 25600 + 128 = 25728,
    // its high part is 100, and (100 + 25728) >> 8 = 100, as 25600 / 255 = 100.4 rounds to.
    const unsigned tmp = value * alpha + 128;
    return static_cast<std::uint8_t>(((tmp >> 8) + tmp) >> 8);
}

/** Pillow's inverse, which truncates and keeps the colour where alpha is 0. */
std::uint8_t unpremultiply(unsigned value, unsigned alpha) {
    // Alpha 0 would divide by zero and 255 changes nothing. The clamp is needed because filtering
    // can leave a colour above its alpha: 120 at alpha 100 gives 306, stored as 255. Truncation
    // means a round trip may lose one step: 200 at alpha 128 becomes 100 and comes back as 199.
    if (alpha == 0 || alpha == 255) return static_cast<std::uint8_t>(value);
    return static_cast<std::uint8_t>(std::min(255u, 255u * value / alpha));
}

/** Scratch memory reused from call to call on one thread, in whole huge pages:
 *  a redraw makes many calls of similar sizes, and fresh buffers would be
 *  faulted in a small page at a time on each growth. */
class Scratch {
public:
    Scratch() = default;
    ~Scratch() { unmap_huge_pages(memory_, capacity_); }
    // A copy would unmap the same block a second time.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    /** At least `bytes` of memory, contents left from earlier calls. */
    std::byte* get(std::size_t bytes) {
        // Growing unmaps the old block without copying it, so pointers from an earlier get() die
        // and a caller must ask once for all it needs. The rounded capacity absorbs small growth:
        // a request for 3 MiB maps 4 MiB, and a later one for 3.5 MiB reuses it.
        if (bytes <= capacity_) return memory_;
        unmap_huge_pages(memory_, capacity_);
        capacity_ = huge_page_round(bytes);
        memory_ = map_huge_pages(capacity_);
        if (memory_ == nullptr) {
            // Matches the null pointer, so that the next get() maps again instead of returning
            // null as if the memory were there.
            capacity_ = 0;
            throw std::bad_alloc();
        }
        return memory_;
    }

private:
    std::byte* memory_ = nullptr;
    std::size_t capacity_ = 0;
};

Scratch& scratch() {
    // One block per thread needs no lock, but calls on the same thread share it: a sink that
    // starts another resize on its thread would overwrite the buffers of the one that called it.
    thread_local Scratch buffers;
    return buffers;
}

/** Carves buffers, each aligned to a cache line and followed by kPadding spare bytes, out of one block. */
class Carver {
public:
    // With a null base, take() hands out null pointers but still adds up the sizes. The same
    // carving code can thus run once to measure and once for real, and the two cannot disagree.
    explicit Carver(std::byte* base = nullptr) : base_(base) {}
    template <typename T>
    T* take(std::size_t count) {
        std::byte* at = base_ == nullptr ? nullptr : base_ + used_;
        // Rounding the size up keeps the next offset a multiple of 64: 130 bytes, padding
        // included, take 192. The alignment also relies on the base being aligned, which a huge
        // page is.
        used_ += (count * sizeof(T) + kPadding + 63) / 64 * 64;
        return reinterpret_cast<T*>(at);
    }
    std::size_t used() const { return used_; }

private:
    std::byte* base_;
    std::size_t used_ = 0;
};

/** Lines of samples, `stride` bytes apart. */
struct Lines {
    // Points at the first line and owns nothing; the lines lie either in a LanczosImage or in the
    // scratch block.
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
    // Nothing is stored for a null image; the views take a width of 0 to mean that there is no
    // source.
    if (image.isNull()) return;
    clear_upper_vector_state();
    // Decided by the format, not the pixels: a fully opaque image in a format with alpha still
    // takes the four-channel path.
    channels_ = image.hasAlphaChannel() ? 4 : 3;
    // Both targets hold straight colours, so a premultiplied input is not multiplied by its alpha
    // twice below.
    const QImage src = image.convertToFormat(channels_ == 4 ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    width_ = src.width();
    height_ = src.height();
    const std::size_t line = static_cast<std::size_t>(width_) * channels_;
    rows_.resize(line * height_ + kPadding);
    for (int y = 0; y < height_; ++y) {
        // Copied row by row because Qt pads scan lines to four bytes while rows_ packs them: 5 RGB
        // pixels take 16 bytes in the image and 15 here.
        const std::uint8_t* in = src.constScanLine(y);
        std::uint8_t* out = rows_.data() + y * line;
        if (channels_ == 3) {
            std::copy_n(in, line, out);
            continue;
        }
        // Weighting colours by alpha before filtering keeps the hidden colour of transparent
        // pixels from bleeding into their neighbours.
        for (int x = 0; x < width_; ++x, in += 4, out += 4) {
            out[0] = premultiply(in[0], in[3]);
            out[1] = premultiply(in[1], in[3]);
            out[2] = premultiply(in[2], in[3]);
            out[3] = in[3];
        }
    }
    // In this copy source column x is a contiguous line of height * channels bytes, so filtering
    // across becomes the same sum of whole lines as filtering down.
    columns_.resize(rows_.size());
    transpose(columns_.data(), rows_.data(), height_, width_, channels_);
    // Kept for views of unchanged size, which copy these pixels and so avoid the loss of
    // premultiplying and back.
    original_ = image;
}

QImage LanczosImage::resize_region(QSize size, const QRect& region) const {
    if (width_ == 0 || size.isEmpty()) return {};
    // The view and its weights last for this one call; a caller that redraws at the same size does
    // better to keep a LanczosView.
    LanczosView view(*this, size);
    return view.region(region);
}

// An empty size still gives axes of length 1; the methods return early for it, because its clipped
// region is empty.
LanczosView::LanczosView(const LanczosImage& source, QSize size)
    : source_(source),
      size_(size),
      columns_(source.width_, std::max(size.width(), 1)),
      rows_(source.height_, std::max(size.height(), 1)) {}

QImage::Format LanczosView::format() const {
    return source_.has_alpha() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
}

void LanczosView::prepare(const QRect& region) {
    const QRect r = region & QRect(QPoint(0, 0), size_);
    if (source_.width_ == 0 || r.isEmpty()) return;
    clear_upper_vector_state();
    // Qt's right() and bottom() are inclusive while prepare() takes a half-open range: columns 10
    // to 19 are asked for as (10, 20). An axis whose length does not change is skipped, since
    // region_lines() never reads its weights.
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
        // The sink gets row numbers of the whole view, so the region's top is subtracted to find
        // the row in this image.
        std::copy_n(line, width, reinterpret_cast<QRgb*>(bits + (y - r.top()) * stride));
    });
    return image;
}

// Being const, it does not compute weights: prepare() must already have covered the region, as
// region() sees to. The line given to the sink is valid only during that call when the size
// changes, because the next row is packed into the same buffer.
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
    const bool down = size_.height() != src.height_;
    const std::size_t line = static_cast<std::size_t>(width) * c;
    // Output rows go in bands whose source rows fit in the cache, so the
    // intermediate lines are still there when the vertical pass reads them.
    const int band = down ? std::max(16, static_cast<int>(kBandSourceRows * size_.height() / src.height_)) : r.height();
    auto band_source = [&](int b0, int b1) -> std::pair<int, int> {  // the source rows band [b0, b1) reads
        // Relies on filter windows moving forward with the output row, so the first row gives the
        // lowest source row and the last row the end: a last window starting at 40 with 12 rows
        // ends the band at 52.
        if (!down) return {b0, b1};
        return {rows_.start(b0), rows_.start(b1 - 1) + rows_.count(b1 - 1)};
    };

    // All scratch buffers in one block, sized for the band that reads the most source rows.
    int most_rows = 0;
    // Only the pass across stores intermediate rows; without it most_rows stays 0 and the two pass
    // buffers need no room beyond their padding.
    for (int b0 = r.top(); b0 <= r.bottom() && across; b0 += band) {
        const auto [first, last] = band_source(b0, std::min(r.bottom() + 1, b0 + band));
        most_rows = std::max(most_rows, last - first);
    }
    const std::size_t pass_bytes = static_cast<std::size_t>(width) * most_rows * c;
    auto carve = [&](Carver carver) {
        struct {
            std::uint8_t* by_column;
            std::uint8_t* rows;
            std::uint8_t* out;
            std::int32_t* acc;
            QRgb* packed;
            std::size_t used;
        } b{};
        b.by_column = carver.take<std::uint8_t>(across ? pass_bytes : 0);
        b.rows = carver.take<std::uint8_t>(across ? pass_bytes : 0);
        b.out = carver.take<std::uint8_t>(line);
        // Shared by both passes, so it fits the longer of their lines: an output row of width *
        // channels sums, or a column piece of most_rows * channels.
        b.acc = carver.take<std::int32_t>(std::max(line, static_cast<std::size_t>(most_rows) * c));
        b.packed = carver.take<QRgb>(static_cast<std::size_t>(width));
        b.used = carver.used();
        return b;
    };
    // The inner carve measures with no memory behind it; the outer one lays the same buffers out
    // in a block of that size.
    const auto buffers = carve(Carver(scratch().get(carve(Carver()).used)));

    auto emit_line = [&](const std::uint8_t* samples, int y) {
        pack_line(buffers.packed, samples, c, width);
        sink(y, buffers.packed, width);
    };

    // Source rows [first, last) filtered across into the region's columns; the
    // source rows themselves when the width does not change.
    auto horizontal_pass = [&](int first, int last) -> Lines {
        if (!across) {
            // Points straight into the source's rows, offset to the region's left edge, with the
            // full source line as stride.
            const std::size_t source_line = static_cast<std::size_t>(src.width_) * c;
            return {src.rows_.data() + first * source_line + x0 * c, source_line};
        }
        // Samples in the piece of one column that this band needs: 132 source rows of 3 channels
        // make 396 bytes. The loop writes one such piece per output column, and the transpose
        // turns them back into rows for the pass down.
        const int n = (last - first) * c;
        const std::size_t column_bytes = static_cast<std::size_t>(src.height_) * c;
        for (int i = 0; i < width; ++i) {
            const int x = x0 + i;
            filter_line(buffers.by_column + static_cast<std::size_t>(i) * n, buffers.acc,
                        src.columns_.data() + columns_.start(x) * column_bytes + first * c, column_bytes, n,
                        columns_.weights(x), columns_.count(x));
        }
        transpose(buffers.rows, buffers.by_column, width, last - first, c);
        return {buffers.rows, line};
    };

    // For 4000 source rows shrunk to 1000, a band is 128 * 1000 / 4000 = 32 output rows. Windows
    // can reach past a band's edge, so neighbouring bands may filter some source rows across
    // twice.
    for (int b0 = r.top(); b0 <= r.bottom(); b0 += band) {
        const int b1 = std::min(r.bottom() + 1, b0 + band);
        const auto [first, last] = band_source(b0, b1);
        const Lines lines = horizontal_pass(first, last);
        for (int y = b0; y < b1; ++y) {
            if (!down) {
                emit_line(lines.data + (y - first) * lines.stride, y);
                continue;
            }
            filter_line(buffers.out, buffers.acc, lines.data + (rows_.start(y) - first) * lines.stride, lines.stride,
                        static_cast<int>(line), rows_.weights(y), rows_.count(y));
            emit_line(buffers.out, y);
        }
    }
}

QImage lanczos_resize(const QImage& image, QSize size) {
    // Builds both layouts of the whole source for a single resize; lanczos_resize_into() needs
    // them only for a band at a time.
    return LanczosImage(image).resize(size);
}

namespace {

/** The image in a layout whose rows source_samples reads directly: 4-byte pixels
 *  or 3-byte RGB when opaque, straight (not premultiplied) RGBA or ARGB when not;
 *  anything else converted as LanczosImage converts it. */
QImage samples_layout(const QImage& image, int channels) {
    // Premultiplied formats are converted to straight ones here, because source_samples() does the
    // premultiplying itself.
    const QImage::Format format = image.format();
    if (channels == 3) {
        if (format == QImage::Format_RGB32 || format == QImage::Format_RGB888) return image;
        return image.convertToFormat(QImage::Format_RGB888);
    }
    if (format == QImage::Format_ARGB32 || format == QImage::Format_RGBA8888) return image;
    return image.convertToFormat(QImage::Format_RGBA8888);
}

/** Row `y` of an image in samples_layout as samples: red, green, blue (and, for
 *  the formats with alpha, alpha with the colours premultiplied), as LanczosImage
 *  keeps them. */
void source_samples(const QImage& image, int y, std::uint8_t* out) {
    const int width = image.width();
    const std::uint8_t* in = image.constScanLine(y);
    // Depends on samples_layout() having run: the default branch reads whatever is left as four
    // RGBA bytes per pixel.
    switch (image.format()) {
        case QImage::Format_RGB888:
            std::copy_n(in, static_cast<std::size_t>(width) * 3, out);
            return;
        case QImage::Format_RGB32: {
            const auto* pixels = reinterpret_cast<const QRgb*>(in);
            for (int x = 0; x < width; ++x, out += 3) {
                out[0] = static_cast<std::uint8_t>(qRed(pixels[x]));
                out[1] = static_cast<std::uint8_t>(qGreen(pixels[x]));
                out[2] = static_cast<std::uint8_t>(qBlue(pixels[x]));
            }
            return;
        }
        case QImage::Format_ARGB32: {
            const auto* pixels = reinterpret_cast<const QRgb*>(in);
            for (int x = 0; x < width; ++x, out += 4) {
                const unsigned alpha = qAlpha(pixels[x]);
                out[0] = premultiply(qRed(pixels[x]), alpha);
                out[1] = premultiply(qGreen(pixels[x]), alpha);
                out[2] = premultiply(qBlue(pixels[x]), alpha);
                out[3] = static_cast<std::uint8_t>(alpha);
            }
            return;
        }
        default:  // Format_RGBA8888
            for (int x = 0; x < width; ++x, in += 4, out += 4) {
                out[0] = premultiply(in[0], in[3]);
                out[1] = premultiply(in[1], in[3]);
                out[2] = premultiply(in[2], in[3]);
                out[3] = in[3];
            }
            return;
    }
}

}  // namespace

void lanczos_resize_into(const QImage& image, QSize size, QImage& out) {
    if (image.isNull() || size.isEmpty()) {
        out = QImage();
        return;
    }
    const int c = image.hasAlphaChannel() ? 4 : 3;
    // Opaque results are packed RGB888 here, unlike the four-byte RGB32 of a LanczosView, so
    // filtered samples need no repacking.
    const QImage::Format format = c == 4 ? QImage::Format_ARGB32 : QImage::Format_RGB888;
    if (size == image.size()) {
        out = image.convertToFormat(format);
        return;
    }
    // Taken before `out` is replaced: `src` holds on to the pixels, so `image` and `out` may be
    // the same object.
    const QImage src = samples_layout(image, c);
    // The old buffer is reused only if no other QImage shares it; otherwise scanLine() would first
    // copy pixels that are about to be overwritten.
    if (out.size() != size || out.format() != format || !out.isDetached()) out = QImage(size, format);

    clear_upper_vector_state();
    const int source_width = src.width();
    const int source_height = src.height();
    const int width = size.width();
    const bool across = width != source_width;
    const bool down = size.height() != source_height;
    LanczosAxis columns(source_width, width);
    LanczosAxis rows(source_height, size.height());
    if (across) columns.prepare(0, width);
    if (down) rows.prepare(0, size.height());

    // As in LanczosView::region_lines: output rows in bands whose source rows stay
    // in the cache, but the source rows of each band are laid out column by column
    // here, as they are needed, rather than once for the whole image.
    const int band = down ? std::max(16, static_cast<int>(kBandSourceRows * size.height() / source_height))
                          : size.height();
    // Reducing 4000 rows to 100 would give bands of 3 rows; the minimum of 16 keeps the rows
    // shared by neighbouring windows from being prepared over and over.
    auto band_source = [&](int b0, int b1) -> std::pair<int, int> {
        if (!down) return {b0, b1};
        return {rows.start(b0), rows.start(b1 - 1) + rows.count(b1 - 1)};
    };
    // Counted even when the width stays the same, unlike in region_lines(), because source rows
    // are always unpacked into a buffer here.
    int most_rows = 0;
    for (int b0 = 0; b0 < size.height(); b0 += band) {
        const auto [first, last] = band_source(b0, std::min(size.height(), b0 + band));
        most_rows = std::max(most_rows, last - first);
    }
    const std::size_t source_line = static_cast<std::size_t>(source_width) * c;
    const std::size_t line = static_cast<std::size_t>(width) * c;
    auto carve = [&](Carver carver) {
        struct {
            std::uint8_t* source_rows;
            std::uint8_t* source_columns;
            std::uint8_t* by_column;
            std::uint8_t* rows;
            std::uint8_t* out;
            std::int32_t* acc;
            std::size_t used;
        } b{};
        b.source_rows = carver.take<std::uint8_t>(source_line * most_rows);
        b.source_columns = carver.take<std::uint8_t>(across ? source_line * most_rows : 0);
        b.by_column = carver.take<std::uint8_t>(across ? line * most_rows : 0);
        b.rows = carver.take<std::uint8_t>(across ? line * most_rows : 0);
        b.out = carver.take<std::uint8_t>(line);
        b.acc = carver.take<std::int32_t>(std::max(line, static_cast<std::size_t>(most_rows) * c));
        b.used = carver.used();
        return b;
    };
    const auto buffers = carve(Carver(scratch().get(carve(Carver()).used)));

    auto emit_line = [&](const std::uint8_t* samples, int y) {
        if (c == 3) {
            // Reached only when the height does not change; otherwise opaque rows are filtered
            // directly into the image.
            std::copy_n(samples, line, out.scanLine(y));
        } else {
            pack_line(reinterpret_cast<QRgb*>(out.scanLine(y)), samples, c, width);
        }
    };
    for (int b0 = 0; b0 < size.height(); b0 += band) {
        const int b1 = std::min(size.height(), b0 + band);
        const auto [first, last] = band_source(b0, b1);
        // Rows are stored relative to `first`, so the buffer is refilled for each band and never
        // holds more than most_rows of them.
        for (int y = first; y < last; ++y) source_samples(src, y, buffers.source_rows + (y - first) * source_line);
        Lines lines{buffers.source_rows, source_line};
        if (across) {
            transpose(buffers.source_columns, buffers.source_rows, last - first, source_width, c);
            const int n = (last - first) * c;
            for (int x = 0; x < width; ++x) {
                // The transposed band holds just its own rows, so source columns are n bytes apart
                // and start at their first sample; region_lines() instead steps through columns of
                // full image height.
                filter_line(buffers.by_column + static_cast<std::size_t>(x) * n, buffers.acc,
                            buffers.source_columns + static_cast<std::size_t>(columns.start(x)) * n, n, n,
                            columns.weights(x), columns.count(x));
            }
            transpose(buffers.rows, buffers.by_column, width, last - first, c);
            lines = {buffers.rows, line};
        }
        for (int y = b0; y < b1; ++y) {
            if (!down) {
                emit_line(lines.data + (y - first) * lines.stride, y);
                continue;
            }
            // Opaque lines are filtered straight into the image.
            std::uint8_t* target = c == 3 ? out.scanLine(y) : buffers.out;
            filter_line(target, buffers.acc, lines.data + (rows.start(y) - first) * lines.stride, lines.stride,
                        static_cast<int>(line), rows.weights(y), rows.count(y));
            // Rows with alpha go through the scratch line because they still have to be
            // unpremultiplied and packed as ARGB.
            if (c == 4) emit_line(target, y);
        }
    }
}

}  // namespace zorblax
