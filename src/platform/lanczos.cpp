#include "platform/lanczos.h"

#include <algorithm>
#include <cmath>
#include <numbers>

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

    int first_input() const { return start.front(); }
    int end_input() const { return start.back() + count.back(); }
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

/** Transposes a (rows x columns) grid of `channels`-byte samples. */
void transpose(std::uint8_t* out, const std::uint8_t* in, int rows, int columns, int channels) {
    constexpr int kBlock = 32;
    for (int r0 = 0; r0 < rows; r0 += kBlock) {
        for (int c0 = 0; c0 < columns; c0 += kBlock) {
            const int r1 = std::min(rows, r0 + kBlock);
            const int c1 = std::min(columns, c0 + kBlock);
            for (int c = c0; c < c1; ++c) {
                std::uint8_t* dst = out + (static_cast<std::size_t>(c) * rows + r0) * channels;
                const std::uint8_t* src = in + (static_cast<std::size_t>(r0) * columns + c) * channels;
                for (int r = r0; r < r1; ++r) {
                    std::copy_n(src, channels, dst);
                    dst += channels;
                    src += static_cast<std::size_t>(columns) * channels;
                }
            }
        }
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
    rows_.resize(line * height_);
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

std::vector<std::uint8_t> LanczosImage::horizontal_pass(int out_width, int x0, int x1, int first, int last) const {
    const int columns = x1 - x0;
    const int n = (last - first) * channels_;
    std::vector<std::uint8_t> result(static_cast<std::size_t>(columns) * n);
    if (out_width == width_) {
        // Nothing to resample across: the rows are the source rows.
        const std::size_t line = static_cast<std::size_t>(width_) * channels_;
        for (int r = first; r < last; ++r) {
            std::copy_n(rows_.data() + r * line + x0 * channels_, columns * channels_,
                        result.data() + static_cast<std::size_t>(r - first) * columns * channels_);
        }
        return result;
    }
    const AxisWeights w = axis_weights(width_, out_width, x0, x1);
    const std::size_t column_bytes = static_cast<std::size_t>(height_) * channels_;
    std::vector<std::uint8_t> by_column(result.size());
    std::vector<std::int32_t> acc(n);
    for (int i = 0; i < columns; ++i) {
        const std::uint8_t* source = columns_.data() + w.start[i] * column_bytes + first * channels_;
        filter_line(by_column.data() + static_cast<std::size_t>(i) * n, acc.data(), source, column_bytes, n,
                    &w.weight[static_cast<std::size_t>(i) * w.ksize], w.count[i]);
    }
    transpose(result.data(), by_column.data(), columns, last - first, channels_);
    return result;
}

QImage LanczosImage::resize_region(QSize size, const QRect& region) const {
    const QRect r = region & QRect(QPoint(0, 0), size);
    if (width_ == 0 || size.isEmpty() || r.isEmpty()) return {};
    if (size == this->size()) {
        return original_.copy(r).convertToFormat(has_alpha() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    }
    const int x0 = r.left();
    const int columns = r.width();
    const std::size_t line = static_cast<std::size_t>(columns) * channels_;
    if (size.height() == height_) {
        const auto samples = horizontal_pass(size.width(), x0, r.right() + 1, r.top(), r.bottom() + 1);
        return pack(samples.data(), columns, r.height());
    }
    const AxisWeights w = axis_weights(height_, size.height(), r.top(), r.bottom() + 1);
    const int first = w.first_input();
    const auto rows = horizontal_pass(size.width(), x0, r.right() + 1, first, w.end_input());
    std::vector<std::uint8_t> out(line * r.height());
    std::vector<std::int32_t> acc(line);
    for (int i = 0; i < r.height(); ++i) {
        filter_line(out.data() + i * line, acc.data(), rows.data() + (w.start[i] - first) * line, line,
                    static_cast<int>(line), &w.weight[static_cast<std::size_t>(i) * w.ksize], w.count[i]);
    }
    return pack(out.data(), columns, r.height());
}

QImage LanczosImage::pack(const std::uint8_t* samples, int width, int height) const {
    QImage image(width, height, has_alpha() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        const std::uint8_t* s = samples + static_cast<std::size_t>(y) * width * channels_;
        if (channels_ == 3) {
            for (int x = 0; x < width; ++x, s += 3) out[x] = qRgb(s[0], s[1], s[2]);
        } else {
            for (int x = 0; x < width; ++x, s += 4) {
                out[x] = qRgba(unpremultiply(s[0], s[3]), unpremultiply(s[1], s[3]), unpremultiply(s[2], s[3]), s[3]);
            }
        }
    }
    return image;
}

QImage lanczos_resize(const QImage& image, QSize size) {
    return LanczosImage(image).resize(size);
}

}  // namespace zorblax
