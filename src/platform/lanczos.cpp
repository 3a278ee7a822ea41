#include "platform/lanczos.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>

// The two inner loops are plain loops the compiler vectorises; on x86-64 they
// are built twice and the AVX2 copy is picked at load time where the processor
// has it, which is what makes a redraw cheaper than a baseline SSE2 build.
#if defined(__x86_64__) && defined(__GNUC__) && defined(__OPTIMIZE__)
#define ZORBLAX_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ZORBLAX_VECTOR_CLONES
#endif

namespace zorblax {

namespace {

constexpr int kPrecisionBits = 32 - 8 - 2;
constexpr std::int32_t kHalf = 1 << (kPrecisionBits - 1);
constexpr double kLanczosSupport = 3.0;
constexpr std::size_t kPadding = 4;
constexpr double kBandSourceRows = 128.0;

double sinc(double x) {
    if (x == 0.0) return 1.0;
    x *= std::numbers::pi;
    return std::sin(x) / x;
}

double lanczos3(double x) {
    if (-3.0 <= x && x < 3.0) return sinc(x) * sinc(x / 3.0);
    return 0.0;
}

/** Fixed-point weights of a run of output positions along one axis. */
struct AxisWeights {
    int ksize = 0;
    std::vector<int> start;            // first input index of each output position
    std::vector<int> count;            // number of input samples it reads
    std::vector<std::int32_t> weight;  // ksize entries per output position
};

/** Weights for output positions [first, last) of an axis resized from in_size
 *  to out_size, computed exactly as Pillow does: the centre at (i + 0.5) * scale,
 *  bounds rounded by truncation after adding 0.5, weights normalised to sum 1
 *  in double precision and then rounded to 22 fractional bits. */
AxisWeights axis_weights(int in_size, int out_size, int first, int last) {
    const double scale = static_cast<double>(in_size) / out_size;
    const double filter_scale = std::max(scale, 1.0);
    const double support = kLanczosSupport * filter_scale;
    const double inverse = 1.0 / filter_scale;

    AxisWeights w;
    w.ksize = static_cast<int>(std::ceil(support)) * 2 + 1;
    const int n = last - first;
    w.start.resize(n);
    w.count.resize(n);
    w.weight.assign(static_cast<std::size_t>(n) * w.ksize, 0);
    std::vector<double> k(w.ksize);
    for (int i = 0; i < n; ++i) {
        const double center = (first + i + 0.5) * scale;
        const int xmin = std::max(static_cast<int>(center - support + 0.5), 0);
        const int xmax = std::min(static_cast<int>(center + support + 0.5), in_size) - xmin;
        double sum = 0.0;
        for (int x = 0; x < xmax; ++x) {
            k[x] = lanczos3((x + xmin - center + 0.5) * inverse);
            sum += k[x];
        }
        std::int32_t* out = &w.weight[static_cast<std::size_t>(i) * w.ksize];
        for (int x = 0; x < xmax; ++x) {
            const double normalised = sum != 0.0 ? k[x] / sum : k[x];
            const double fixed = normalised * (1 << kPrecisionBits);
            out[x] = static_cast<std::int32_t>(normalised < 0 ? fixed - 0.5 : fixed + 0.5);
        }
        w.start[i] = xmin;
        w.count[i] = xmax;
    }
    return w;
}

ZORBLAX_VECTOR_CLONES
void add_weighted(std::int32_t* __restrict acc, const std::uint8_t* __restrict samples, int n, std::int32_t weight) {
    for (int i = 0; i < n; ++i) acc[i] += samples[i] * weight;
}

ZORBLAX_VECTOR_CLONES
void add_weighted2(std::int32_t* __restrict acc, const std::uint8_t* __restrict a, const std::uint8_t* __restrict b,
                   int n, std::int32_t wa, std::int32_t wb) {
    for (int i = 0; i < n; ++i) acc[i] += a[i] * wa + b[i] * wb;
}

ZORBLAX_VECTOR_CLONES
void add_weighted4(std::int32_t* __restrict acc, const std::uint8_t* __restrict a, const std::uint8_t* __restrict b,
                   const std::uint8_t* __restrict c, const std::uint8_t* __restrict d, int n, const std::int32_t* w) {
    const std::int32_t wa = w[0], wb = w[1], wc = w[2], wd = w[3];
    for (int i = 0; i < n; ++i) acc[i] += a[i] * wa + b[i] * wb + c[i] * wc + d[i] * wd;
}

ZORBLAX_VECTOR_CLONES
void store_clipped(std::uint8_t* __restrict out, const std::int32_t* __restrict acc, int n) {
    for (int i = 0; i < n; ++i) {
        const std::int32_t v = acc[i] >> kPrecisionBits;
        out[i] = static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
}

/** One output line: the weighted sum of `count` input lines `stride` bytes
 *  apart, rounded and clipped to 8 bits. */
void filter_line(std::uint8_t* out, std::int32_t* acc, const std::uint8_t* first_line, std::size_t stride, int n,
                 const std::int32_t* weights, int count) {
    std::fill(acc, acc + n, kHalf);
    int t = 0;
    for (; t + 3 < count; t += 4) {
        const std::uint8_t* line = first_line + t * stride;
        add_weighted4(acc, line, line + stride, line + 2 * stride, line + 3 * stride, n, weights + t);
    }
    for (; t + 1 < count; t += 2) {
        add_weighted2(acc, first_line + t * stride, first_line + (t + 1) * stride, n, weights[t], weights[t + 1]);
    }
    if (t < count) add_weighted(acc, first_line + t * stride, n, weights[t]);
    store_clipped(out, acc, n);
}

/** Pillow's premultiplication: channel * alpha / 255, rounded. */
std::uint8_t premultiply(unsigned value, unsigned alpha) {
    const unsigned tmp = value * alpha + 128;
    return static_cast<std::uint8_t>(((tmp >> 8) + tmp) >> 8);
}

/** Pillow's inverse, which truncates and keeps colour where alpha is 0. */
std::uint8_t unpremultiply(unsigned value, unsigned alpha) {
    if (alpha == 0 || alpha == 255) return static_cast<std::uint8_t>(value);
    return static_cast<std::uint8_t>(std::min(255u, 255u * value / alpha));
}

/** Transposes a (rows x columns) grid of Channels-byte samples. Each sample is
 *  moved as one 4-byte word: for 3-byte samples the word's last byte is
 *  overwritten by the next sample, so both buffers need kPadding spare bytes
 *  and the last sample of each output line is moved exactly. */
template <int Channels>
void transpose_grid(std::uint8_t* out, const std::uint8_t* in, int rows, int columns) {
    constexpr int kBlock = 32;
    const std::size_t in_line = static_cast<std::size_t>(columns) * Channels;
    for (int r0 = 0; r0 < rows; r0 += kBlock) {
        const int r1 = std::min(rows, r0 + kBlock);
        for (int c0 = 0; c0 < columns; c0 += kBlock) {
            const int c1 = std::min(columns, c0 + kBlock);
            for (int c = c0; c < c1; ++c) {
                std::uint8_t* dst = out + (static_cast<std::size_t>(c) * rows + r0) * Channels;
                const std::uint8_t* src = in + r0 * in_line + static_cast<std::size_t>(c) * Channels;
                for (int r = r0; r < r1; ++r, dst += Channels, src += in_line) {
                    if (Channels == 4 || r + 1 < rows) {
                        std::uint32_t word;
                        std::memcpy(&word, src, 4);
                        std::memcpy(dst, &word, 4);
                    } else {
                        std::memcpy(dst, src, Channels);
                    }
                }
            }
        }
    }
}

void transpose(std::uint8_t* out, const std::uint8_t* in, int rows, int columns, int channels) {
    if (channels == 3) {
        transpose_grid<3>(out, in, rows, columns);
    } else {
        transpose_grid<4>(out, in, rows, columns);
    }
}

/** Buffers reused from call to call on one thread: a redraw makes several calls
 *  of similar sizes, and fresh buffers would be zeroed and faulted in each time. */
struct Scratch {
    std::vector<std::uint8_t> by_column;
    std::vector<std::uint8_t> rows;
    std::vector<std::uint8_t> out;
    std::vector<std::int32_t> acc;
};

Scratch& scratch() {
    thread_local Scratch buffers;
    return buffers;
}

std::uint8_t* sized(std::vector<std::uint8_t>& buffer, std::size_t bytes) {
    if (buffer.size() < bytes + kPadding) buffer.resize(bytes + kPadding);
    return buffer.data();
}

std::int32_t* sized(std::vector<std::int32_t>& buffer, std::size_t count) {
    if (buffer.size() < count) buffer.resize(count);
    return buffer.data();
}

/** Lines of samples, `stride` bytes apart. */
struct Lines {
    const std::uint8_t* data;
    std::size_t stride;
};

/** The prepared samples of a source image, as the passes read them. */
struct Source {
    const std::uint8_t* rows;     // row-major
    const std::uint8_t* columns;  // column-major
    int width;
    int height;
    int channels;
};

/** Source rows [first, last) resampled to the output columns that `columns`
 *  describes, starting at x0; without weights the source columns are taken as
 *  they are. The lines live in this thread's scratch space until the next call. */
Lines horizontal_pass(const Source& source, const AxisWeights* columns, int x0, int x1, int first, int last) {
    const int c = source.channels;
    if (!columns) {
        const std::size_t line = static_cast<std::size_t>(source.width) * c;
        return {source.rows + first * line + x0 * c, line};
    }
    const int count = x1 - x0;
    const int n = (last - first) * c;
    const std::size_t bytes = static_cast<std::size_t>(count) * n;
    Scratch& buffers = scratch();
    std::uint8_t* by_column = sized(buffers.by_column, bytes);
    std::uint8_t* result = sized(buffers.rows, bytes);
    std::int32_t* acc = sized(buffers.acc, n);
    const std::size_t column_bytes = static_cast<std::size_t>(source.height) * c;
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* first_line = source.columns + columns->start[i] * column_bytes + first * c;
        filter_line(by_column + static_cast<std::size_t>(i) * n, acc, first_line, column_bytes, n,
                    &columns->weight[static_cast<std::size_t>(i) * columns->ksize], columns->count[i]);
    }
    transpose(result, by_column, count, last - first, c);
    return {result, static_cast<std::size_t>(count) * c};
}

/** Writes one line of samples as row `y` of `image`, undoing premultiplication. */
void pack_line(const std::uint8_t* s, int channels, QImage& image, int y) {
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    const int width = image.width();
    if (channels == 3) {
        for (int x = 0; x < width; ++x, s += 3) out[x] = qRgb(s[0], s[1], s[2]);
        return;
    }
    for (int x = 0; x < width; ++x, s += 4) {
        out[x] = qRgba(unpremultiply(s[0], s[3]), unpremultiply(s[1], s[3]), unpremultiply(s[2], s[3]), s[3]);
    }
}

}  // namespace

LanczosImage::LanczosImage(const QImage& image) {
    if (image.isNull()) return;
    channels_ = image.hasAlphaChannel() ? 4 : 3;
    const QImage src =
        image.convertToFormat(channels_ == 4 ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    width_ = src.width();
    height_ = src.height();
    const std::size_t line = static_cast<std::size_t>(width_) * channels_;
    rows_.resize(line * height_ + kPadding);
    for (int y = 0; y < height_; ++y) {
        const std::uint8_t* in = src.constScanLine(y);
        std::uint8_t* out = rows_.data() + y * line;
        if (channels_ == 3) {
            std::copy_n(in, line, out);
            continue;
        }
        for (int x = 0; x < width_; ++x, in += 4, out += 4) {
            out[0] = premultiply(in[0], in[3]);
            out[1] = premultiply(in[1], in[3]);
            out[2] = premultiply(in[2], in[3]);
            out[3] = in[3];
        }
    }
    columns_.resize(rows_.size());
    transpose(columns_.data(), rows_.data(), height_, width_, channels_);
    original_ = image;
}

QImage LanczosImage::resize_region(QSize size, const QRect& region) const {
    const QRect r = region & QRect(QPoint(0, 0), size);
    if (width_ == 0 || size.isEmpty() || r.isEmpty()) return {};
    if (size == this->size()) {
        return original_.copy(r).convertToFormat(has_alpha() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    }
    const Source source{rows_.data(), columns_.data(), width_, height_, channels_};
    const int x0 = r.left();
    const int x1 = r.right() + 1;
    std::optional<AxisWeights> columns;
    if (size.width() != width_) columns = axis_weights(width_, size.width(), x0, x1);
    const AxisWeights* horizontal = columns ? &*columns : nullptr;
    QImage image(r.size(), has_alpha() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (size.height() == height_) {
        const Lines lines = horizontal_pass(source, horizontal, x0, x1, r.top(), r.bottom() + 1);
        for (int y = 0; y < r.height(); ++y) pack_line(lines.data + y * lines.stride, channels_, image, y);
        return image;
    }
    const AxisWeights w = axis_weights(height_, size.height(), r.top(), r.bottom() + 1);
    const std::size_t line = static_cast<std::size_t>(r.width()) * channels_;
    Scratch& buffers = scratch();
    std::uint8_t* out = sized(buffers.out, line);
    // Output rows go in bands whose source rows fit in the cache, so the
    // intermediate lines are still there when the vertical pass reads them.
    const int band = std::max(16, static_cast<int>(kBandSourceRows * size.height() / height_));
    for (int b0 = 0; b0 < r.height(); b0 += band) {
        const int b1 = std::min(r.height(), b0 + band);
        const int first = w.start[b0];
        const Lines lines = horizontal_pass(source, horizontal, x0, x1, first, w.start[b1 - 1] + w.count[b1 - 1]);
        std::int32_t* acc = sized(buffers.acc, line);
        for (int i = b0; i < b1; ++i) {
            filter_line(out, acc, lines.data + (w.start[i] - first) * lines.stride, lines.stride,
                        static_cast<int>(line), &w.weight[static_cast<std::size_t>(i) * w.ksize], w.count[i]);
            pack_line(out, channels_, image, i);
        }
    }
    return image;
}

QImage lanczos_resize(const QImage& image, QSize size) {
    return LanczosImage(image).resize(size);
}

}  // namespace zorblax
