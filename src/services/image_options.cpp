#include "services/image_options.h"

#include <charconv>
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

std::optional<std::uint32_t> parse_seed(std::string_view text) {
    if (text.empty() || text.size() > 10) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

}  // namespace zorblax
