#include "services/image_saver.h"

#include "base/ascii.h"
#include "base/console_log.h"
#include "net/http.h"
#include "imageio/image.h"
#include "services/generation_parameters.h"
#include "services/image_source.h"

#include <ctime>

namespace zorblax {
namespace {

// Generated images are a few megabytes; anything far larger is not one.
constexpr std::size_t kMaxImageBytes = std::size_t{64} * 1024 * 1024;

using Step = ImageSaveError::Step;

}  // namespace

std::string ImageSaver::timestamp_filename(const std::string& image_type, const std::string& file_format) const {
    const std::time_t t = std::chrono::system_clock::to_time_t(options_.clock->now());
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
    return "image-generator-" + image_type + "@" + stamp + "." + ascii_lower(file_format);
}

std::string ImageSaver::fetch(const std::string& address, const CancelFlagPtr& cancel) const {
    HttpRequest request;
    request.url = address;
    request.timeout = options_.download_timeout;
    request.max_body_bytes = kMaxImageBytes;
    HttpResponse response = send_cancellable(std::move(request), cancel, [](const HttpError& e) {
        throw ImageSaveError(Step::Download, e.what(), e.kind() == HttpError::Kind::Timeout);
    });
    if (response.status >= 400 && response.status <= 599) {
        throw ImageSaveError(Step::Download, "HTTP " + std::to_string(response.status) + " - " + response.reason);
    }
    return std::move(response.body);
}

std::string ImageSaver::kept_service_file(const std::string& image_file, const SavedImage& made,
                                          const GenerationRequest& request) const {
    // The file decoded (so it is an image of a sane size) in the format being saved:
    // its pixels are exactly the service's, and encoding them again would cost most of
    // the save's time (a PNG's deflate) for nothing.
    if (encoded_format(image_file) != made.format) return {};
    std::string kept = image_file;
    if (!metadata_) return kept;
    try {
        metadata_(kept, made, request);
    } catch (const ImageError&) {
        return {};  // a file the metadata cannot go into (damaged chunks): encoded anew
    }
    return kept;
}

SavedImage ImageSaver::save(const std::string& image_file, const std::string& filename,
                            const GenerationRequest& request, SavedImage made) const {
    QImage image;
    try {
        image = decode_image(image_file);
    } catch (const ImageError& e) {
        throw ImageSaveError(Step::Decode, e.what());
    }
    made.format = image_format_for(request.file_format);
    try {
        made.image = made.format == ImageFileFormat::Jpeg ? to_rgb(image) : image;
        const std::filesystem::path dir = options_.output_dir.empty() ? std::filesystem::path(".") : options_.output_dir;
        made.path = std::filesystem::absolute(dir / filename);  // the name wanted; taken, the next free one
        made.story = generation_story(made, request);
        std::string encoded = kept_service_file(image_file, made, request);
        if (encoded.empty()) {
            encoded = encode_image(made.image, made.format);
            // The one place where the file's metadata goes in, before the file exists.
            if (metadata_) metadata_(encoded, made, request);
        }
        throw_if_cancelled(request.cancel);
        // The name is claimed only as the file goes in: another copy of the app may
        // have taken it meanwhile, and then the next free number is used.
        made.path = write_file_to_free_name(encoded, made.path);
    } catch (const ImageError& e) {
        throw ImageSaveError(Step::Write, e.what());
    } catch (const std::filesystem::filesystem_error& e) {
        throw ImageSaveError(Step::Write, e.what());
    }
    log_line("SAVED AS: " + made.path.filename().string());
    log_line("");
    return made;
}

}  // namespace zorblax
