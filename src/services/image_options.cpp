/*
 * Turns the user's image choices into one line of JSON and back, and works out shape ratios and
 * typed seeds. One table of shapes drives the ratio text, the nearest-shape search and both
 * directions of the JSON, so a shape is written and recognised by the same key. Nothing here keeps
 * state between calls. Unusable input gives defaults, an empty result or false instead of an
 * exception.
 */
#include "services/image_options.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace zorblax {

std::span<const ShapeChoice> image_shapes() {
    // Static, so the returned span stays valid after the call. The order matters: a kept "shape"
    // number is an index into this table.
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
    // Logarithms measure ratios by proportion, so 16:9 and 9:16 lie equally far from square. For
    // 1100x1000 the value is about 0.095, nearer to 0 (1:1) than to 0.288 (4:3).
    const double ratio = std::log(static_cast<double>(width) / height);
    std::optional<ImageShape> best;
    double best_distance = 0;
    for (const ShapeChoice& choice : image_shapes()) {
        // Custom is 0:0, which would turn the distance into NaN.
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
    // 4294967295 has ten digits, so longer text is refused, even if it is only padded with zeros;
    // ten digits cannot overflow the 64-bit value.
    if (text.empty() || text.size() > 10) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first non-digit, so "12a" parses as 12 and only the end check
    // refuses it.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

namespace {

/** The shape as kept: its ratio ("16:9"), or "custom". */
std::string shape_key(ImageShape shape) {
    return shape == ImageShape::Custom ? std::string("custom") : shape_ratio(shape);
}

}  // namespace

std::string options_to_text(const ImageOptions& options) {
    nlohmann::ordered_json kept;
    kept["size"] = shape_key(options.shape);
    kept["width"] = options.custom_width;
    kept["height"] = options.custom_height;
    kept["count"] = options.count;
    // Left out when unset, which the reader turns back into no seed.
    if (options.seed) kept["seed"] = *options.seed;
    kept["negative_prompt"] = options.negative_prompt;
    kept["quality"] = options.quality;
    kept["transparent"] = options.transparent;
    // Invalid UTF-8 is replaced; the default handler would throw.
    std::string text = kept.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    // A single quote occurs only inside strings, where JSON may write it escaped.
    std::string escaped;
    // Backslashes are already doubled by dump, so the added escape stays intact and parsing
    // restores the quote.
    for (const char c : text) {
        if (c == '\'') escaped += "\\u0027";
        else escaped += c;
    }
    return escaped;
}

ImageOptions options_from_text(std::string_view text) {
    ImageOptions options;
    const nlohmann::json kept = nlohmann::json::parse(text, nullptr, false);
    if (!kept.is_object()) return options;
    // Unsigned values too big for long long turn negative and fail the range check, as long as
    // `low` is not negative.
    const auto whole = [&kept](const char* name, long long low, long long high) -> std::optional<long long> {
        const auto found = kept.find(name);
        if (found == kept.end() || !found->is_number_integer()) return std::nullopt;
        const long long value = found->get<long long>();
        if (value < low || value > high) return std::nullopt;
        return value;
    };
    const auto text_of = [&kept](const char* name) {
        const auto found = kept.find(name);
        return found != kept.end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    // A missing or unknown size matches no key and leaves Square.
    for (const ShapeChoice& choice : image_shapes()) {
        if (shape_key(choice.shape) == text_of("size")) options.shape = choice.shape;
    }
    // The queue's first form kept the shape as its place in the Size list.
    if (!kept.contains("size")) {
        if (const auto place = whole("shape", 0, static_cast<long long>(image_shapes().size()) - 1)) {
            options.shape = image_shapes()[static_cast<std::size_t>(*place)].shape;
        }
    }
    // Out-of-range numbers are not clamped: a width of 5000 gives 1024.
    options.custom_width = static_cast<int>(whole("width", 1, 4096).value_or(options.custom_width));
    options.custom_height = static_cast<int>(whole("height", 1, 4096).value_or(options.custom_height));
    options.count = static_cast<int>(whole("count", 1, 4).value_or(options.count));
    if (const auto seed = whole("seed", 0, std::numeric_limits<std::uint32_t>::max())) {
        options.seed = static_cast<std::uint32_t>(*seed);
    }
    options.negative_prompt = text_of("negative_prompt");
    options.quality = text_of("quality");
    const auto transparent = kept.find("transparent");
    // The type is checked first because get<bool> throws on anything but a boolean.
    options.transparent = transparent != kept.end() && transparent->is_boolean() && transparent->get<bool>();
    return options;
}

bool options_text_is_earlier_form(std::string_view text) {
    const nlohmann::json kept = nlohmann::json::parse(text, nullptr, false);
    return kept.is_object() && kept.contains("shape") && !kept.contains("size");
}

}  // namespace zorblax
