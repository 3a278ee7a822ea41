#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zorblax {

/** The shape asked for in the Size list. */
enum class ImageShape { Square, Landscape16x9, Portrait9x16, Landscape4x3, Portrait3x4, Landscape3x2, Portrait2x3, Custom };

struct ShapeChoice {
    ImageShape shape;
    const char* label;  ///< "Landscape 16:9"
    int across;         ///< the ratio, 16 of 16:9 (0 for Custom)
    int down;
};

/** The shapes in the Size list's order, Custom last. */
std::span<const ShapeChoice> image_shapes();

/** The listed shape (never Custom) whose ratio is nearest to width:height, or nothing
 *  when a side is not known (0). 1344x768 is Landscape 16:9, 1100x1000 Square. */
std::optional<ImageShape> nearest_shape(int width, int height);

/** The ratio of a listed shape as text: "16:9"; empty for Custom. */
std::string shape_ratio(ImageShape shape);

/** What the user chose besides the prompt. The defaults make what a click always made:
 *  one square image with a new random seed, nothing else asked for. */
struct ImageOptions {
    ImageShape shape = ImageShape::Square;
    int custom_width = 1024;  ///< for ImageShape::Custom
    int custom_height = 1024;
    /** Nothing: a new seed from 1 to 10000 for every request, where the service takes one. */
    std::optional<std::uint32_t> seed;
    std::string negative_prompt;
    /** Empty: the service's own default. */
    std::string quality;
    bool transparent = false;  ///< a transparent background, where the model offers one
    int count = 1;             ///< images per click, 1 to 4

    bool operator==(const ImageOptions&) const = default;
};

/** The options as one line of JSON with named values ({"size": "16:9", "width": ...}),
 *  the one form the settings file, the queue and anything else that keeps them use. It
 *  holds no single quote and no line break (they are escaped), so a settings line can
 *  carry it. */
std::string options_to_text(const ImageOptions& options);

/** The options kept by options_to_text, or in the queue's first form (the shape as its
 *  place in the Size list, "shape": 1). A field that is missing, damaged or out of range
 *  keeps its default; text that is not a JSON object gives the defaults. */
ImageOptions options_from_text(std::string_view text);

/** Whether the text is in an earlier form than options_to_text writes, to be rewritten. */
bool options_text_is_earlier_form(std::string_view text);

/** A seed as typed: a whole number from 0 to 4294967295, or nothing. */
std::optional<std::uint32_t> parse_seed(std::string_view text);

}  // namespace zorblax
