#pragma once

#include "services/generation.h"
#include "services/image_options.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorblax {

/** The exact pixels a service makes for one shape of the Size list. */
struct ShapeSize {
    ImageShape shape;
    int width;
    int height;
};

/** The images a service takes with the prompt. Nothing yet: the place for edits
 *  (an image to change, with a mask) and references. */
struct ServiceInputs {
    bool edit = false;       ///< an image to change by instruction
    bool mask = false;       ///< with a mask of where the change goes
    int most_references = 0; ///< images to make a new one from; 0: none taken
};

/** What a service (and model) takes besides the prompt; each service's `rules` gives
 *  its own (image_sources.h). */
struct ServiceOptionRules {
    /** Only these sizes (width, height); empty: any size within the range below. */
    std::vector<std::pair<int, int>> fixed_sizes;
    bool automatic_size = false;  ///< "auto" is offered besides the fixed sizes
    int min_side = 0;
    int max_side = 0;
    int multiple = 1;  ///< both sides a multiple of this
    bool seed = false;
    bool negative_prompt = false;
    std::size_t negative_prompt_limit = 0;  ///< in characters
    std::vector<std::string> qualities;     ///< empty: quality is not offered
    bool transparent = false;
    /** How many images one request may ask for (OpenAI's `n`); 1: one request per image. */
    int images_per_request = 1;
    /** The shapes it makes, each with its exact pixels; a shape not listed is made as
     *  the nearest listed one. Empty: every shape of the Size list, at a size near a
     *  million pixels (any size) or the fixed size nearest in shape. */
    std::vector<ShapeSize> shape_sizes;
    ServiceInputs inputs;
    /** What the fields say when the service does not take them. */
    std::string no_seed = "This service takes no seed: every image is a new one.";
    std::string no_negative_prompt = "This service takes no negative prompt.";
    std::string no_transparent = "This model offers no transparent background.";
    bool custom_size() const { return fixed_sizes.empty(); }
};

/** The rules of a registered service for one of its models; for an unknown service
 *  one fixed size, 1024 x 1024, and nothing else. */
ServiceOptionRules option_rules(ServiceId service, std::string_view model);

/** The size a request asks for. */
struct RequestedSize {
    int width = 1024;
    int height = 1024;
    bool automatic = false;  ///< OpenAI's "auto": the model chooses
    /** Set when the service does not offer the shape asked for and the nearest is used. */
    std::string note;
    /** "1792x1024", or "auto": what OpenAI's `size` takes. */
    std::string text() const;
    /** "1792 x 1024", or "auto", for the window. */
    std::string shown() const;
};

RequestedSize requested_size(const ServiceOptionRules& rules, const ImageOptions& options);

/** Why the options cannot be sent to the service, with the allowed range; empty when
 *  they can. */
std::string options_problem(const ServiceOptionRules& rules, const ImageOptions& options);

}  // namespace zorblax
