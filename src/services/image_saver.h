#pragma once

#include "base/cancel_flag.h"
#include "base/clock.h"
#include "services/generation.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace zorblax {

/** Puts the file's metadata into the encoded image file, in memory, before the file
 *  is written (so the write stays atomic). `saved` is complete except that its file
 *  does not exist yet. May throw ImageError, which fails the save. */
using MetadataWriter =
    std::function<void(std::string& encoded_file, const SavedImage& saved, const GenerationRequest& request)>;

/** Saves every generated image, whatever service made it: fetches an address,
 *  decodes, keeps the service's file when it is in the format being saved (adding the
 *  metadata to it) or else encodes the image (converted for JPEG), picks the first
 *  free time-stamped name, writes the file in one piece and logs "SAVED AS". Failures are ImageSaveError, worded for
 *  the user by the source that made the image. */
class ImageSaver {
public:
    struct Options {
        std::filesystem::path output_dir;  ///< empty: the working directory
        std::shared_ptr<Clock> clock = std::make_shared<Clock>();
        std::chrono::milliseconds download_timeout{std::chrono::seconds(30)};
    };

    explicit ImageSaver(Options options) : options_(std::move(options)) {}

    /** Set once, before the first save (a worker reads it without a lock). */
    void set_metadata_writer(MetadataWriter writer) { metadata_ = std::move(writer); }

    /** "image-generator-{image_type}@{YYYYmmdd_HHMMSS}.{format}", local time, the
     *  format lower-cased. */
    std::string timestamp_filename(const std::string& image_type, const std::string& file_format) const;

    /** The whole body at the address (redirects followed). Throws ImageSaveError
     *  (Download; timeout() for a time-out) and OperationCancelled. */
    std::string fetch(const std::string& address, const CancelFlagPtr& cancel) const;

    /** Decodes the image file (refusing one that does not decode or claims an absurd
     *  size); a file in the format asked for ("jpg" in any case is JPEG) is kept as
     *  the service sent it, any other is encoded in that format (JPEG from the RGB
     *  conversion); writes it under the first free name made from `filename` in the output folder,
     *  then logs "SAVED AS: {name}" and an empty line. `made` brings the service,
     *  model, seed, revised prompt and service time; the result adds the absolute
     *  path, the format and the image as written. Throws ImageSaveError (Decode,
     *  Write) and OperationCancelled (checked before anything is written). */
    SavedImage save(const std::string& image_file, const std::string& filename, const GenerationRequest& request,
                    SavedImage made) const;

private:
    /** The service's file with the metadata added, when it decoded and is in the format
     *  being saved; empty when it must be encoded anew. */
    std::string kept_service_file(const std::string& image_file, const SavedImage& made,
                                  const GenerationRequest& request) const;

    Options options_;
    MetadataWriter metadata_;
};

}  // namespace zorblax
