#pragma once

#include <cstddef>
#include <cstdint>

// The inner loops of the Lanczos resampler (render/lanczos.cpp).
namespace zorblax::lanczos_kernels {

/** Spare bytes every sample buffer carries past its end: transpose() moves
 *  3-byte samples as 4-byte words. */
constexpr std::size_t kPadding = 4;

/** One output line of `n` bytes: the weighted sum of `count` input lines that
 *  lie `stride` bytes apart, in 22-bit fixed point, rounded and clipped to
 *  0..255. `acc` is scratch space for n values. */
void filter_line(std::uint8_t* out, std::int32_t* acc, const std::uint8_t* first_line, std::size_t stride, int n,
                 const std::int32_t* weights, int count);

/** Called before a run of resampling work. Code elsewhere in the process (the
 *  GUI toolkit's drawing) can leave the upper halves of the AVX registers in
 *  use; until they are cleared every plain SSE instruction, ours and libm's
 *  sin() among them, pays a transition penalty, which made computing filter
 *  weights ten times slower inside the app than in a benchmark. A no-op on
 *  processors without AVX. */
void clear_upper_vector_state();

/** Opaque pixels (0xffRRGGBB) from `width` 3-byte samples (red, green, blue). */
void pack_opaque(std::uint32_t* out, const std::uint8_t* samples, int width);

/** Transposes a (rows x columns) grid of `channels`-byte samples (3 or 4). */
void transpose(std::uint8_t* out, const std::uint8_t* in, int rows, int columns, int channels);

}  // namespace zorblax::lanczos_kernels
