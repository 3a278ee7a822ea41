/*
 * Collects what is known about a generated image into an ImageParameters record and embeds it in
 * the encoded file. What was asked for comes from the request, and what was really made (service,
 * model, seed, size) from the SavedImage.
 */
#include "services/generation_parameters.h"

namespace zorblax {

ImageParameters generation_parameters(const SavedImage& saved, const GenerationRequest& request) {
    ImageParameters p;
    p.prompt = request.prompt;
    p.service = std::string(service_key(saved.service));
    p.model = saved.model;
    p.seed = saved.seed;
    // A null QImage would give the size "0x0", so the field is left unset instead.
    if (!saved.image.isNull()) {
        p.size = std::to_string(saved.image.width()) + "x" + std::to_string(saved.image.height());
    }
    p.negative_prompt = request.options.negative_prompt;
    p.quality = request.options.quality;
    if (request.options.transparent) p.background = "transparent";
    // The second image of a click of four gives "2/4"; index 0, a click of one, leaves the field
    // unset.
    if (request.batch_index > 0) {
        p.batch = std::to_string(request.batch_index) + "/" + std::to_string(request.options.count);
    }
    p.domain = request.picks.domain;
    p.style = request.picks.style;
    p.prompt_type = request.picks.prompt_type;
    p.run = request.picks.zorblax_run ? "Zorblax" : "custom";
    // Recorded only when it adds something: a revision equal to the prompt sent is left out.
    if (!saved.revised_prompt.empty() && saved.revised_prompt != request.prompt) {
        p.extra.emplace_back("Revised prompt", saved.revised_prompt);
    }
    p.generator = generator_name();
    return p;
}

void write_generation_parameters(std::string& encoded_file, const SavedImage& saved,
                                 const GenerationRequest& request) {
    // The format has to match the bytes in encoded_file, which are replaced in place by the
    // version with parameters.
    encoded_file = embed_parameters(encoded_file, saved.format, generation_parameters(saved, request));
}

}  // namespace zorblax
