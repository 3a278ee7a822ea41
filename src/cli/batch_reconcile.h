#pragma once

#include "cli/batch_state.h"
#include "cli/cli_job.h"

#include <filesystem>
#include <string>
#include <vector>

namespace zorblax {
class GalleryDatabase;
}

namespace zorblax::cli {

/** Before a stopped batch goes on: what the stopped run made but did not get to write
 *  down (it was killed while it saved an image) is found and counted, so that no image
 *  is made twice, and every image of the batch gets its gallery row.
 *
 *  An image counts for the first image of a job not yet made whose prompt, service,
 *  negative prompt, place in its series and seed (where known) it carries, when it is
 *  one of the app's images in the folder saved since the batch began, or a complete
 *  interrupted save of one (which is given its name). Images the state holds already,
 *  and those found here, get a gallery row when they have none. Returns a line per
 *  thing done, for the log. Throws GalleryError when the gallery cannot be written. */
std::vector<std::string> reconcile_batch(BatchState& state, const std::vector<CliJob>& jobs,
                                         const std::filesystem::path& folder, GalleryDatabase& gallery);

}  // namespace zorblax::cli
