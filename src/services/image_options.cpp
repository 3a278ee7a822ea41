#include "services/image_options.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace zorblax {

std::span<const ShapeChoice> image_shapes() {
    static constexpr ShapeChoice kShapes[] = {
        {ImageShape::Square, "Square 1:1", 1, 1},         {ImageShape::Landscape16x9, "Landscape 16:9", 16, 9},
        {ImageShape::Portrait9x16, "Portrait 9:16", 9, 16}, {ImageShape::Landscape4x3, "4:3", 4, 3},
        {ImageShape::Portrait3x4, "3:4", 3, 4},            {ImageShape::Landscape3x2, "3:2", 3, 2},
        {ImageShape::Portrait2x3, "2:3", 2, 3},            {ImageShape::Custom, "Custom", 0, 0},
    };
    return kShapes;
}

std::optional<ImageShape> nearest_shape(int width, int height) {
    if (width <= 0 || height <= 0) return std::nullopt;
    const double ratio = std::log(static_cast<double>(width) / height);
    std::optional<ImageShape> best;
    double best_distance = 0;
    for (const ShapeChoice& choice : image_shapes()) {
        if (choice.across == 0) continue;
        const double distance = std::abs(ratio - std::log(static_cast<double>(choice.across) / choice.down));
        if (!best || distance < best_distance) {
            best = choice.shape;
            best_distance = distance;
        }
    }
    return best;
}

std::string shape_ratio(ImageShape shape) {
    for (const ShapeChoice& choice : image_shapes()) {
        if (choice.shape == shape && choice.across != 0) {
            return std::to_string(choice.across) + ":" + std::to_string(choice.down);
        }
    }
    return {};
}

std::optional<std::uint32_t> parse_seed(std::string_view text) {
    if (text.empty() || text.size() > 10) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

}  // namespace zorblax
