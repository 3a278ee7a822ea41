/*
 * Supplies what an image service gets when it overrides nothing: one image per request, and save
 * failures logged and worded as download errors. It also picks the message for a reply without an
 * image.
 */
#include "services/image_source.h"

#include "base/console_log.h"

namespace zorblax {

int ImageSource::images_per_request(const ImageOptions&) const { return 1; }

std::vector<ServiceImage> ImageSource::generate_several(const std::string& prompt, const ImageOptions& options, int,
                                                        const CancelFlagPtr& cancel) {
    return {generate(prompt, options, cancel)};
}

EngineError ImageSource::save_failure(const ImageSaveError& failure) const {
    // Only a download that timed out invites another try; an HTTP error or a decoding or writing
    // failure keeps its own text behind the general wording.
    if (failure.step() == ImageSaveError::Step::Download && failure.timeout()) {
        const std::string message =
            "Image Download Timeout: Failed to download the generated image. This is often a temporary "
            "issue\u2014please try pressing 'Generate Image' again.";
        log_line(message);
        return EngineError(message);
    }
    log_line(std::string("Error downloading: ") + failure.what());
    return EngineError(std::string("Error downloading image: ") + failure.what());
}

std::string NoImageError::no_image_message(const std::string& image_type) {
    return image_type == "zorblax" ? "Failed to generate zorblax image (check console for details)"
                                   : "Failed to generate image - no image returned";
}

}  // namespace zorblax
