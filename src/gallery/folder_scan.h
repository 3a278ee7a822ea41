#pragma once

#include "gallery/gallery_record.h"
#include "base/cancel_flag.h"

#include <chrono>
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

/** Finishes what interrupted saves of the app's images left in the folder: the hidden
 *  ".{image name}.{8 hex digits}.part" files (only those of the app's own image names,
 *  and only once they are older than min_age, so a save that another copy of the
 *  app is making is left alone). A complete image is given its name (the first free
 *  one: an existing file is never replaced); anything else is removed. Returns one
 *  line per file saying what was done; `finished` (when given) gets the images made. */
std::vector<std::string> finish_interrupted_saves(const std::filesystem::path& folder,
                                                  std::chrono::seconds min_age = std::chrono::minutes(1),
                                                  std::vector<std::filesystem::path>* finished = nullptr);

struct FolderScanResult {
    int found = 0;      ///< the app's images in the folder
    int added = 0;      ///< of those, the ones that were not in the gallery yet
    int unreadable = 0; ///< of those, new ones left out because they do not decode
    std::vector<std::string> finished_saves;  ///< what finish_interrupted_saves did first
    bool cancelled = false;
};

/** Finishes interrupted saves in the folder, then adds the app's images in the
 *  folder that the gallery does not hold yet and that
 *  decode (an empty or cut-off file is counted, not recorded). Reports
 *  (done, total) after each file and stops between files when cancel is set.
 *  Throws GalleryError when the gallery cannot be written. */
/** Records the app's images among these files in the gallery as Add Folder does: one
 *  it holds already or that does not decode is passed over. Returns how many were added. */
int add_app_images_to_gallery(GalleryDatabase& db, const std::vector<std::filesystem::path>& files,
                              const ImageDetailsReader& read_details);

FolderScanResult add_folder_to_gallery(GalleryDatabase& db, const std::filesystem::path& folder,
                                       const ImageDetailsReader& read_details,
                                       const std::function<void(int done, int total)>& progress,
                                       const CancelFlag& cancel);

}  // namespace zorblax
