#include "jobs/generate_images.h"

#include "gallery/gallery_recorder.h"
#include "services/image_generator.h"

#include <algorithm>
#include <filesystem>
#include <optional>

namespace zorblax {

GalleryRecord gallery_record_for(const SavedImage& saved, std::chrono::system_clock::time_point when) {
    GalleryRecord r;
    r.story() = saved.story;
    r.created_ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    r.format = saved.format == ImageFileFormat::Jpeg ? "jpg" : "png";
    r.service_time_ms = saved.service_time.count();
    r.path = saved.path.string();
    return r;
}

std::vector<RecordedImage> generate_and_keep(ImageGenerator& engine, const GenerationRequest& request,
                                              const KeepRecord& keep, const ImageDone& on_image, int first_index) {
    std::vector<RecordedImage> generated;
    GenerationRequest one = request;
    const int count = std::max(1, request.options.count);
    // Several images count up from one seed: the given one, or one chosen for the request.
    std::optional<std::uint32_t> first_seed = request.options.seed;
    if (!first_seed && count > 1) first_seed = static_cast<std::uint32_t>(engine.random().uniform_int(1, 10000));
    // Where the service sends several images for one request (OpenAI's `n`), it is
    // asked once for the rest of the click; otherwise once per image.
    for (int i = std::max(0, first_index); i < count;) {
        if (first_seed) one.options.seed = *first_seed + static_cast<std::uint32_t>(i);
        if (count > 1) one.batch_index = i + 1;
        const int wanted = std::min(count - i, engine.images_per_request(one));
        const int made = engine.generate_complete_images(one, wanted, [&](SavedImage saved, int offset) {
            // Kept from here, once the file is in place, even when whoever asked drops
            // the result (cancelled meanwhile).
            GalleryRecord record = gallery_record_for(saved, std::chrono::system_clock::now());
            try {
                record = keep(std::move(record), i + offset);
            } catch (...) {
                std::error_code ignored;
                std::filesystem::remove(saved.path, ignored);
                throw;
            }
            generated.push_back({std::move(saved), std::move(record)});
            if (on_image) on_image(generated.back(), i + offset);
        });
        i += made;
    }
    return generated;
}

std::vector<RecordedImage> generate_and_record(ImageGenerator& engine, const GenerationRequest& request,
                                                GalleryRecorder* recorder, const ImageDone& on_image,
                                                int first_index) {
    // The recorder only queues the record, so the request never waits for the gallery.
    return generate_and_keep(
        engine, request,
        [recorder](GalleryRecord record, int) {
            if (recorder) recorder->record(record);
            return record;
        },
        on_image, first_index);
}

}  // namespace zorblax
