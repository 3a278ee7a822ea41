#pragma once

#include "gallery/gallery_record.h"
#include "base/cancel_flag.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zorblax {

class GalleryDatabase;

/** True for the names the app gives its images:
 *  image-generator-{custom|zorblax}@YYYYmmdd_HHMMSS[-N].{png|jpg}. */
bool is_app_image_name(const std::string& file_name);

/** The app's images directly inside the folder, oldest name first. */
std::vector<std::filesystem::path> find_app_images(const std::filesystem::path& folder);

/** Fills in what the file itself says about how it was made (prompt, service, model,
 *  seed, picks); leaves the record as it is when the file says nothing. */
using ImageDetailsReader = std::function<void(const std::filesystem::path& file, GalleryRecord& record)>;

/** The reader the app uses: the "parameters" text the app writes into its images.
 *  A file without one, or one that cannot be read, leaves the record as it is. */
void read_image_details(const std::filesystem::path& file, GalleryRecord& record);

/** The record a scan makes for one of the app's images, before the file's own details:
 *  time from the name, size from the header, format from the ending, Zorblax run from
 *  the name. */
GalleryRecord record_for_app_image(const std::filesystem::path& file);

struct FolderScanResult {
    int found = 0;      ///< the app's images in the folder
    int added = 0;      ///< of those, the ones that were not in the gallery yet
    bool cancelled = false;
};

/** Adds the app's images in the folder that the gallery does not hold yet. Reports
 *  (done, total) after each file and stops between files when cancel is set.
 *  Throws GalleryError when the gallery cannot be written. */
FolderScanResult add_folder_to_gallery(GalleryDatabase& db, const std::filesystem::path& folder,
                                       const ImageDetailsReader& read_details,
                                       const std::function<void(int done, int total)>& progress,
                                       const CancelFlag& cancel);

}  // namespace zorblax
