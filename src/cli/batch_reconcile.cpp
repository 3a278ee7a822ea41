/*
 * The folder is gone through twice: first interrupted saves that fit the batch are written out
 * under an image name, then the app's images are matched to places not yet made and given gallery
 * rows. The order matters, as the second pass is what counts the images the first one finished.
 * Both passes ask slot_for(), which reads the state afresh at each call, so a place marked done is
 * not offered again.
 */
#include "cli/batch_reconcile.h"

#include "gallery/folder_scan.h"
#include "gallery/gallery_database.h"
#include "imageio/image.h"
#include "imageio/image_metadata.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>

namespace zorblax::cli {
namespace {

/** The image `image` of `job` (of `count`) as its file would describe it. */
bool describes(const ImageStory& file, const CliJob& job, int image, int count,
               std::optional<std::uint32_t> series_seed) {
    const GenerationRequest& request = job.request;
    if (file.prompt != request.prompt || file.service != service_key(request.service) ||
        file.negative_prompt != request.options.negative_prompt) {
        return false;
    }
    // Places are written from 1: image 1 of 4 must carry "2/4".
    if (count > 1 && file.batch != std::to_string(image + 1) + "/" + std::to_string(count)) return false;
    std::optional<std::uint32_t> seed = count > 1 ? series_seed : request.options.seed;
    // Images of a series have consecutive seeds: with series seed 100, image 2 must carry 102. The
    // sum is unsigned 32-bit and wraps to 0 past the maximum.
    if (seed && count > 1) seed = *seed + static_cast<std::uint32_t>(image);
    // With no seed known, the other fields decide alone. With one known, a file that records no
    // seed does not match.
    return !seed || (file.seed && *file.seed == static_cast<std::int64_t>(*seed));
}

// A file whose parameters cannot be read becomes no value, so it is passed over and the run goes
// on.
std::optional<ImageStory> parameters_of(const std::filesystem::path& file) {
    try {
        return read_parameters(file);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

/** ".{app image name}.{8 hex digits}.part" gives the image name. */
std::optional<std::string> interrupted_image_name(const std::filesystem::path& file) {
    // ".x.png.00ff12ab.part" gives "x.png", which must then also pass is_app_image_name().
    static const std::regex part(R"(^\.(.+)\.[0-9a-f]{8}\.part$)");
    std::smatch match;
    const std::string name = file.filename().string();
    if (!std::regex_match(name, match, part) || !is_app_image_name(match[1].str())) return std::nullopt;
    return match[1].str();
}

}  // namespace

std::vector<std::string> reconcile_batch(BatchState& state, const std::vector<CliJob>& jobs,
                                         const std::filesystem::path& folder, GalleryDatabase& gallery) {
    std::vector<std::string> done;
    // The first image not yet made that the file describes: (job, image).
    const auto slot_for = [&](const ImageStory& parameters) -> std::optional<std::pair<int, int>> {
        for (std::size_t j = 0; j < jobs.size(); ++j) {
            // A count of zero or less is treated as one image.
            const int count = std::max(1, jobs[j].request.options.count);
            for (int i = 0; i < count; ++i) {
                if (!state.done(int(j)).contains(i) && describes(parameters, jobs[j], i, count, state.seed(int(j)))) {
                    return std::pair(int(j), i);
                }
            }
        }
        return std::nullopt;
    };

    std::error_code error;
    std::vector<std::filesystem::path> parts;
    // Uses the error code forms, so a folder that cannot be listed ends the loop instead of
    // throwing. Paths are collected first because the next loop adds and removes files in this
    // folder.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (interrupted_image_name(it->path())) parts.push_back(it->path());
    }
    std::sort(parts.begin(), parts.end());
    for (const std::filesystem::path& part : parts) {
        // Only a complete image of this batch is finished here; anything else is left to
        // the usual clean-up, which leaves a save another copy of the app makes alone.
        const std::optional<ImageStory> parameters = parameters_of(part);
        if (!parameters) continue;
        std::string bytes;
        try {
            // The result is unused; the call is there for its exception, which makes the loop skip
            // the part.
            read_image_file(part);
            std::ifstream in(part, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } catch (const std::exception&) {
            continue;
        }
        // Only tests that a place is free. It is marked in the loop below, once the image has its
        // final name.
        if (!slot_for(*parameters)) continue;
        // The image is written before the part is removed, so a stop between the two leaves the
        // data on disk.
        const std::filesystem::path image =
            write_file_to_free_name(bytes, folder / *interrupted_image_name(part));
        std::filesystem::remove(part, error);
        done.push_back("Finished an interrupted save: " + part.filename().string() + " is now " +
                       image.filename().string());
    }

    // File systems may round times down, FAT to two seconds, so an image saved right after the
    // start can look slightly older than the batch.
    const auto since = state.started() - std::chrono::seconds(2);
    for (const std::filesystem::path& image : find_app_images(folder)) {
        if (!state.counted(image)) {
            const auto modified = std::filesystem::last_write_time(image, error);
            if (error) continue;
            if (std::chrono::file_clock::to_sys(modified) < since) continue;
            const std::optional<ImageStory> parameters = parameters_of(image);
            const auto slot = parameters ? slot_for(*parameters) : std::nullopt;
            if (!slot) continue;
            // Marking at once matters for equal jobs: if jobs 0 and 1 have the same prompt and no
            // seed, the first image takes job 0 and the next one job 1.
            state.mark_done(slot->first, slot->second, image);
            done.push_back("Counted " + image.filename().string() + ", saved before the batch stopped");
        }
        // Reached by images counted earlier as well as those just marked; the path check keeps a
        // second row from being added.
        if (!gallery.contains_path(image.string())) {
            GalleryRecord record = record_for_app_image(image);
            read_image_details(image, record);
            gallery.add(record);
            done.push_back("Added " + image.filename().string() + " to the gallery");
        }
    }
    return done;
}

}  // namespace zorblax::cli
