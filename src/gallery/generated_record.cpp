/*
 * Flattens a request and the image saved for it into one gallery row: prompt, picks, negative
 * prompt and quality come from the request, while service, model, seed, size and path come from
 * the saved image. The id, alt_text and caption keep their defaults.
 */
#include "gallery/generated_record.h"

namespace zorblax {

GalleryRecord gallery_record_for(const GenerationRequest& request, const SavedImage& saved,
                                 std::chrono::system_clock::time_point when) {
    GalleryRecord r;
    r.created_ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    r.prompt = request.prompt;
    r.service = std::string(service_key(saved.service));
    r.model = saved.model;
    r.seed = saved.seed;
    r.width = saved.image.width();
    r.height = saved.image.height();
    // Every format other than Jpeg is recorded as "png".
    r.format = saved.format == ImageFileFormat::Jpeg ? "jpg" : "png";
    r.domain = request.picks.domain;
    r.style = request.picks.style;
    r.prompt_type = request.picks.prompt_type;
    r.zorblax_run = request.picks.zorblax_run;
    r.service_time_ms = saved.service_time.count();
    r.path = saved.path.string();
    r.revised_prompt = saved.revised_prompt;
    r.negative_prompt = request.options.negative_prompt;
    r.quality = request.options.quality;
    return r;
}

}  // namespace zorblax
