/*
 * Turns a pair of axis lengths into fixed-point filter weights for each output position. The
 * constructor only derives the geometry and reserves storage; prepare() fills whole blocks through
 * compute(), which writes a start, a tap count and a row of ksize_ weights. These entries are
 * indeterminate until their block is prepared, so prepare() must come before reading them.
 */
#include "render/lanczos_axis.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zorblax {

namespace {

constexpr double kSupport = 3.0;

double sinc(double x) {
    if (x == 0.0) return 1.0;
    x *= std::numbers::pi;
    return std::sin(x) / x;
}

double lanczos3(double x) {
    if (-kSupport <= x && x < kSupport) return sinc(x) * sinc(x / kSupport);
    return 0.0;
}

}  // namespace

LanczosAxis::LanczosAxis(int in_size, int out_size)
    : in_size_(in_size),
      out_size_(out_size),
      scale_(static_cast<double>(in_size) / out_size),
      support_(kSupport * std::max(scale_, 1.0)),
      inverse_(1.0 / std::max(scale_, 1.0)),
      ksize_(static_cast<int>(std::ceil(support_)) * 2 + 1),
      start_(std::make_unique_for_overwrite<int[]>(static_cast<std::size_t>(out_size))),
      count_(std::make_unique_for_overwrite<int[]>(static_cast<std::size_t>(out_size))),
      weight_(std::make_unique_for_overwrite<std::int32_t[]>(static_cast<std::size_t>(out_size) * ksize_)),
      ready_((out_size + kBlock - 1) / kBlock, false) {}

// Works in whole blocks: [70, 130) touches blocks 1 and 2, so positions 64 to 191 are computed.
void LanczosAxis::prepare(int first, int last) {
    std::vector<double> taps(ksize_);
    for (int block = first / kBlock; block * kBlock < last; ++block) {
        if (ready_[block]) continue;
        for (int i = block * kBlock; i < std::min(out_size_, (block + 1) * kBlock); ++i) compute(i, taps);
        ready_[block] = true;
    }
}

void LanczosAxis::compute(int i, std::vector<double>& k) {
    const double center = (i + 0.5) * scale_;
    // Going from 100 to 50 samples, scale_ is 2 and support_ 6; position 0 is centred at 1.0, so
    // xmin clamps to 0 and xmax, a count here, becomes 7.
    const int xmin = std::max(static_cast<int>(center - support_ + 0.5), 0);
    const int xmax = std::min(static_cast<int>(center + support_ + 0.5), in_size_) - xmin;
    double sum = 0.0;
    for (int x = 0; x < xmax; ++x) {
        k[x] = lanczos3((x + xmin - center + 0.5) * inverse_);
        sum += k[x];
    }
    std::int32_t* out = &weight_[static_cast<std::size_t>(i) * ksize_];
    for (int x = 0; x < xmax; ++x) {
        const double normalised = sum != 0.0 ? k[x] / sum : k[x];
        const double fixed = normalised * (1 << kPrecisionBits);
        // The cast truncates towards zero, so half is first added away from zero.
        out[x] = static_cast<std::int32_t>(normalised < 0 ? fixed - 0.5 : fixed + 0.5);
    }
    std::fill(out + xmax, out + ksize_, 0);
    start_[i] = xmin;
    count_[i] = xmax;
}

}  // namespace zorblax
