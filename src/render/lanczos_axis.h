#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace zorblax {

/** The Lanczos-3 filter weights for resizing one axis from `in_size` to
 *  `out_size` samples, computed as Pillow computes them: the centre of output
 *  position i at (i + 0.5) * scale, the kernel widened by the scale when
 *  shrinking, bounds rounded by truncation after adding 0.5, weights normalised
 *  to sum 1 in double precision and rounded to 22 fractional bits.
 *
 *  Positions are computed in blocks the first time a caller asks for them and
 *  kept, so the many regions of one view share one set of sine evaluations. */
class LanczosAxis {
public:
    static constexpr int kPrecisionBits = 32 - 8 - 2;

    LanczosAxis(int in_size, int out_size);

    int out_size() const { return out_size_; }
    /** Makes positions [first, last) ready. */
    void prepare(int first, int last);

    // For a prepared position:
    int start(int i) const { return start_[i]; }  // first input sample read
    int count(int i) const { return count_[i]; }  // number of input samples read
    const std::int32_t* weights(int i) const { return &weight_[static_cast<std::size_t>(i) * ksize_]; }

private:
    static constexpr int kBlock = 64;
    void compute(int i, std::vector<double>& taps);

    int in_size_;
    int out_size_;
    double scale_;
    double support_;
    double inverse_;
    int ksize_;
    // Left uninitialised until prepared: a large view touches (and so pays
    // page faults for) only the positions that are drawn.
    std::unique_ptr<int[]> start_;
    std::unique_ptr<int[]> count_;
    std::unique_ptr<std::int32_t[]> weight_;
    std::vector<bool> ready_;  // one flag per block of positions
};

}  // namespace zorblax
