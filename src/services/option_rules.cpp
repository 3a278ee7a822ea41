/*
 * Finds what a service and model accept, turns the chosen shape into pixels, and explains options
 * that cannot be sent. The functions share no state: option_rules() supplies the rules that
 * requested_size() and options_problem() both take as an argument. requested_size() picks the
 * nearest size on offer but does not check the range of custom sides, which is the work of
 * options_problem(), so a caller needs both. Shapes are compared by the logarithm of width over
 * height.
 */
#include "services/option_rules.h"

#include "services/image_sources.h"

#include <algorithm>
#include <cmath>

namespace zorblax {
namespace {

/** Sizes near a million pixels, multiples of 64, for the services that take any size
 *  (the sizes Stable Diffusion XL was trained on). */
std::pair<int, int> trained_size(ImageShape shape) {
    // Custom is listed to complete the switch; requested_size() takes the custom sides itself
    // before it would call this. The sizes only approximate the named ratio: 1344 x 768 is 1.75,
    // where 16:9 is about 1.78.
    switch (shape) {
        case ImageShape::Landscape16x9: return {1344, 768};
        case ImageShape::Portrait9x16: return {768, 1344};
        case ImageShape::Landscape4x3: return {1152, 896};
        case ImageShape::Portrait3x4: return {896, 1152};
        case ImageShape::Landscape3x2: return {1216, 832};
        case ImageShape::Portrait2x3: return {832, 1216};
        case ImageShape::Square:
        case ImageShape::Custom: break;
    }
    return {1024, 1024};
}

/** The ratio the options ask for, width over height. */
double wanted_ratio(const ImageOptions& options) {
    if (options.shape == ImageShape::Custom) {
        // A height of zero or less counts as square, which avoids dividing by zero.
        return options.custom_height > 0 ? double(options.custom_width) / options.custom_height : 1.0;
    }
    for (const ShapeChoice& choice : image_shapes()) {
        if (choice.shape == options.shape && choice.down > 0) return double(choice.across) / choice.down;
    }
    return 1.0;
}

std::string size_text(int width, int height, const char* between) {
    return std::to_string(width) + between + std::to_string(height);
}

}  // namespace

ServiceOptionRules option_rules(ServiceId service, std::string_view model) {
    const ServicePlugin* plugin = find_plugin(service);
    // A registered service that defines no rules function gets the same single size as an unknown
    // one.
    if (plugin && plugin->rules) return plugin->rules(model);
    ServiceOptionRules rules;
    rules.fixed_sizes = {{1024, 1024}};
    return rules;
}

std::string RequestedSize::text() const { return automatic ? "auto" : size_text(width, height, "x"); }

std::string RequestedSize::shown() const { return automatic ? "auto" : size_text(width, height, " x "); }

RequestedSize requested_size(const ServiceOptionRules& rules, const ImageOptions& options) {
    RequestedSize size;
    // Custom pixels skip the shape table only when the service takes any size. With fixed sizes, a
    // custom request is matched to the nearest listed shape instead.
    if (!rules.shape_sizes.empty() && !(options.shape == ImageShape::Custom && rules.custom_size())) {
        const double wanted = std::log(wanted_ratio(options));
        // Logarithms make wide and tall errors equal: 2:1 and 1:2 are both 0.69 from square, while
        // plain ratios would differ by 1.0 and 0.5.
        const auto distance = [wanted](const ShapeSize& s) { return std::abs(std::log(double(s.width) / s.height) - wanted); };
        // An entry listed for the requested shape wins even if another entry's pixels are closer
        // in ratio, and it sets no note.
        const auto exact = std::find_if(rules.shape_sizes.begin(), rules.shape_sizes.end(),
                                        [&](const ShapeSize& s) { return s.shape == options.shape; });
        const auto chosen = exact != rules.shape_sizes.end()
                                ? exact
                                : std::min_element(rules.shape_sizes.begin(), rules.shape_sizes.end(),
                                                   [&](const auto& a, const auto& b) { return distance(a) < distance(b); });
        size.width = chosen->width;
        size.height = chosen->height;
        // A distance of 0.01 is about one percent of the ratio, so a custom 1000 x 1000 served by
        // a square entry passes without a note.
        if (exact == rules.shape_sizes.end() && distance(*chosen) > 0.01) {
            size.note = "the service offers no such shape; the nearest, " + size.shown() + ", is used";
        }
        return size;
    }
    if (rules.custom_size()) {
        std::tie(size.width, size.height) = options.shape == ImageShape::Custom
                                                ? std::pair(options.custom_width, options.custom_height)
                                                : trained_size(options.shape);
        return size;
    }
    // The offered size whose shape is nearest to the one asked for.
    const double wanted = std::log(wanted_ratio(options));
    const auto distance = [wanted](const std::pair<int, int>& s) {
        return std::abs(std::log(double(s.first) / s.second) - wanted);
    };
    // The list cannot be empty here, because custom_size() was false, so dereferencing the result
    // is valid. For 3:2 with 1024x1024 and 1792x1024 on offer, the distances are about 0.41 and
    // 0.15, so the wide size is chosen and the note is set. On a tie the earlier entry wins.
    const auto nearest = std::min_element(rules.fixed_sizes.begin(), rules.fixed_sizes.end(),
                                          [&](const auto& a, const auto& b) { return distance(a) < distance(b); });
    std::tie(size.width, size.height) = *nearest;
    if (distance(*nearest) > 0.01) {
        size.note = "the service offers no such shape; the nearest, " + size.shown() + ", is used";
    }
    return size;
}

std::string options_problem(const ServiceOptionRules& rules, const ImageOptions& options) {
    if (options.count < 1 || options.count > 4) return "Images per click must be from 1 to 4.";
    // Custom sides are checked only where they are sent as given; a service with fixed sizes never
    // receives them.
    if (options.shape == ImageShape::Custom && rules.custom_size()) {
        const auto outside = [&](int side) {
            // Both limits are inclusive: with 64 to 2048, a side of 63 or 2049 is refused. The
            // multiple must not be zero, and its default of 1 lets every whole number through.
            return side < rules.min_side || side > rules.max_side || side % rules.multiple != 0;
        };
        if (outside(options.custom_width) || outside(options.custom_height)) {
            std::string allowed = "from " + std::to_string(rules.min_side) + " to " + std::to_string(rules.max_side);
            if (rules.multiple > 1) allowed += ", a multiple of " + std::to_string(rules.multiple);
            return "The size " + size_text(options.custom_width, options.custom_height, " x ") +
                   " cannot be made by this service: each side must be " + allowed + ".";
        }
    }
    // Counts UTF-8 characters, not bytes, by skipping continuation bytes (binary 10xxxxxx), so a
    // two-byte "é" counts once against the limit.
    const auto characters = std::count_if(options.negative_prompt.begin(), options.negative_prompt.end(),
                                          [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
    if (rules.negative_prompt && std::size_t(characters) > rules.negative_prompt_limit) {
        return "The negative prompt is too long for this service: at most " +
               std::to_string(rules.negative_prompt_limit) + " characters.";
    }
    // An empty quality means none was chosen and passes. Any other value must match a listed one
    // exactly, so a model with an empty list refuses every named quality.
    if (!options.quality.empty() &&
        std::find(rules.qualities.begin(), rules.qualities.end(), options.quality) == rules.qualities.end()) {
        return "The quality \"" + options.quality + "\" is not offered by this model.";
    }
    return {};
}

}  // namespace zorblax
