/*
 * Filters lines of 8-bit samples with fixed-point weights, and repacks or transposes the samples
 * around that filtering. filter_line() first tries filter_short(), which handles small tap counts
 * without an accumulator; longer filters sum their input lines into the caller's 32-bit scratch
 * line and end in store_clipped(). Both routes start from the same rounding term and add exact
 * integers, so how the taps are grouped does not change the result. The buffers belong to the
 * caller, and the vectorised helpers keep nothing between calls.
 */
#include "render/lanczos_kernels.h"

#include <algorithm>
#include <cstring>

// The accumulation loops are plain loops the compiler vectorises; on x86-64
// they are built twice and the AVX2 copy is picked at load time where the
// processor has it, which is most of what makes a redraw cheap.
#if defined(__x86_64__) && defined(__GNUC__) && defined(__OPTIMIZE__)
#define ZORBLAX_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#else
#define ZORBLAX_VECTOR_CLONES
#endif

namespace zorblax::lanczos_kernels {

namespace {

constexpr int kPrecisionBits = 22;
// Half of one output level. Sums start from it so that the later right shift rounds to nearest: a
// weighted sum of 2.5 levels becomes 3, not 2. With weights summing to about 1 << 22, a full-scale
// sample reaches about 1.07 billion, half the int32 range, which leaves headroom for the overshoot
// of negative weights.
constexpr std::int32_t kHalf = 1 << (kPrecisionBits - 1);

ZORBLAX_VECTOR_CLONES
void add_weighted(std::int32_t* __restrict acc, const std::uint8_t* __restrict a, int n, std::int32_t wa) {
    for (int i = 0; i < n; ++i) acc[i] += a[i] * wa;
}

ZORBLAX_VECTOR_CLONES
void add_weighted2(std::int32_t* __restrict acc, const std::uint8_t* __restrict a, const std::uint8_t* __restrict b,
                   int n, std::int32_t wa, std::int32_t wb) {
    for (int i = 0; i < n; ++i) acc[i] += a[i] * wa + b[i] * wb;
}

// Taking four input lines per pass means each accumulator value is loaded and stored once for four
// taps instead of four times.
ZORBLAX_VECTOR_CLONES
void add_weighted4(std::int32_t* __restrict acc, const std::uint8_t* __restrict a, const std::uint8_t* __restrict b,
                   const std::uint8_t* __restrict c, const std::uint8_t* __restrict d, int n, const std::int32_t* w) {
    const std::int32_t wa = w[0], wb = w[1], wc = w[2], wd = w[3];
    for (int i = 0; i < n; ++i) acc[i] += a[i] * wa + b[i] * wb + c[i] * wc + d[i] * wd;
}

/** One output line from exactly `Taps` input lines, summed in registers: no
 *  accumulator line to fill, add to and read back. */
template <int Taps>
[[gnu::always_inline]] inline void filter_taps(std::uint8_t* __restrict out, const std::uint8_t* __restrict first_line,
                                               std::size_t stride, int n, const std::int32_t* w) {
    std::int32_t wt[Taps];
    for (int t = 0; t < Taps; ++t) wt[t] = w[t];
    for (int i = 0; i < n; ++i) {
        std::int32_t acc = kHalf;
        for (int t = 0; t < Taps; ++t) acc += first_line[t * stride + i] * wt[t];
        const std::int32_t v = acc >> kPrecisionBits;
        out[i] = static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
}

/** filter_taps for the short filters of enlarging (at most kShortFilter taps);
 *  false for longer ones. */
constexpr int kShortFilter = 8;

// The switch turns the run-time count into a template constant, so each case gets its own
// fixed-length inner loop. filter_taps is forced inline so that its loops are built with the
// instruction set of each clone of this function. A count of 0 also returns false, with nothing
// written to the output.
ZORBLAX_VECTOR_CLONES
bool filter_short(std::uint8_t* __restrict out, const std::uint8_t* __restrict first_line, std::size_t stride, int n,
                  const std::int32_t* weights, int count) {
    switch (count) {
        case 1: filter_taps<1>(out, first_line, stride, n, weights); return true;
        case 2: filter_taps<2>(out, first_line, stride, n, weights); return true;
        case 3: filter_taps<3>(out, first_line, stride, n, weights); return true;
        case 4: filter_taps<4>(out, first_line, stride, n, weights); return true;
        case 5: filter_taps<5>(out, first_line, stride, n, weights); return true;
        case 6: filter_taps<6>(out, first_line, stride, n, weights); return true;
        case 7: filter_taps<7>(out, first_line, stride, n, weights); return true;
        case kShortFilter: filter_taps<kShortFilter>(out, first_line, stride, n, weights); return true;
        default: return false;
    }
}

ZORBLAX_VECTOR_CLONES
void store_clipped(std::uint8_t* __restrict out, const std::int32_t* __restrict acc, int n) {
    for (int i = 0; i < n; ++i) {
        // Negative weights can push a sum below 0 or above 255 near sharp edges. The clamp must
        // come before the narrowing cast, which would otherwise wrap 260 to 4.
        const std::int32_t v = acc[i] >> kPrecisionBits;
        out[i] = static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
}

ZORBLAX_VECTOR_CLONES
void pack_opaque_line(std::uint32_t* __restrict out, const std::uint8_t* __restrict s, int width) {
    for (int x = 0; x < width; ++x) {
        out[x] = 0xff000000u | (std::uint32_t{s[3 * x]} << 16) | (std::uint32_t{s[3 * x + 1]} << 8) | s[3 * x + 2];
    }
}

/** Each sample moves as one 4-byte word; for 3-byte samples the word's last
 *  byte is overwritten by the next sample, and the last sample of each output
 *  line is moved exactly so that it cannot spill into the next line. */
template <int Channels>
void transpose_grid(std::uint8_t* out, const std::uint8_t* in, int rows, int columns) {
    constexpr int kBlock = 32;
    const std::size_t in_line = static_cast<std::size_t>(columns) * Channels;
    // Small square blocks keep the strided reads within 32 input lines at a time, so cached data
    // is reused before moving on. The row blocks must run upwards: the extra byte written by the
    // last 3-byte sample of one block falls on the first sample of the next, which is stored
    // later.
    for (int r0 = 0; r0 < rows; r0 += kBlock) {
        const int r1 = std::min(rows, r0 + kBlock);
        for (int c0 = 0; c0 < columns; c0 += kBlock) {
            const int c1 = std::min(columns, c0 + kBlock);
            for (int c = c0; c < c1; ++c) {
                // The output has `columns` lines of `rows` samples each. With 100 rows and 3
                // channels, the sample at row 5, column 2 lands at byte (2 * 100 + 5) * 3 = 615.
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

#if defined(__x86_64__) && defined(__GNUC__)
// A function of its own, because the AVX target is enabled for it alone; it may run only after the
// processor check below.
__attribute__((target("avx"))) void zero_upper() {
    __builtin_ia32_vzeroupper();
}
#endif

}  // namespace

void clear_upper_vector_state() {
#if defined(__x86_64__) && defined(__GNUC__)
    // The processor is queried on the first call only; later calls just test the stored flag.
    static const bool has_avx = __builtin_cpu_supports("avx");
    if (has_avx) zero_upper();
#endif
}

void filter_line(std::uint8_t* out, std::int32_t* acc, const std::uint8_t* first_line, std::size_t stride, int n,
                 const std::int32_t* weights, int count) {
    // On this route the scratch line is left untouched, so callers cannot expect sums in `acc`
    // afterwards.
    if (filter_short(out, first_line, stride, n, weights, count)) return;
    std::fill(acc, acc + n, kHalf);
    int t = 0;
    // Fifteen taps run as three groups of four, one pair and one single line. `t` carries over
    // between the loops, so no tap is skipped or counted twice.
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

void pack_opaque(std::uint32_t* out, const std::uint8_t* samples, int width) {
    pack_opaque_line(out, samples, width);
}

void transpose(std::uint8_t* out, const std::uint8_t* in, int rows, int columns, int channels) {
    // Any channel count other than 3 is handled as 4.
    if (channels == 3) {
        transpose_grid<3>(out, in, rows, columns);
    } else {
        transpose_grid<4>(out, in, rows, columns);
    }
}

}  // namespace zorblax::lanczos_kernels
