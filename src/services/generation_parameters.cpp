/*
 * Collects what made an image into one story and puts that story into the encoded file.
 */
#include "services/generation_parameters.h"

namespace zorblax {

ImageStory generation_story(const SavedImage& saved, const GenerationRequest& request) {
    ImageStory p;
    p.prompt = request.prompt;
    p.service = std::string(service_key(saved.service));
    p.model = saved.model;
    p.seed = saved.seed;
    // Measured on the image itself, so the story holds the real size even where another was asked
    // for.
    p.width = saved.image.width();
    p.height = saved.image.height();
    p.negative_prompt = request.options.negative_prompt;
    p.quality = request.options.quality;
    if (request.options.transparent) p.background = "transparent";
    // Image 2 of a click of 4 gives "2/4"; index 0 leaves the field unset.
    if (request.batch_index > 0) {
        p.batch = std::to_string(request.batch_index) + "/" + std::to_string(request.options.count);
    }
    p.domain = request.picks.domain;
    p.style = request.picks.style;
    p.prompt_type = request.picks.prompt_type;
    p.zorblax_run = request.picks.zorblax_run;
    if (saved.revised_prompt != request.prompt) p.revised_prompt = saved.revised_prompt;
    p.service_data = saved.service_data;
    p.generator = generator_name();
    return p;
}

// Reads the story from `saved`, which must be filled in before this runs; the request is not
// needed again.
void write_generation_parameters(std::string& encoded_file, const SavedImage& saved, const GenerationRequest&) {
    encoded_file = embed_parameters(encoded_file, saved.format, saved.story);
}

}  // namespace zorblax
