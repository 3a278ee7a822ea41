#pragma once

#include "services/generation.h"

#include <string>

namespace zorblax::cli {

/** One prompt of a run with everything its images need. */
struct CliJob {
    GenerationRequest request;  ///< options.count images; cancel is set by the run
    /** Why the job cannot be run (its service is locked, its options are not offered):
     *  it fails with this text without asking the service. */
    std::string refusal;
};

/** How a failed job is named on standard error: "job 2: "a red fox"" (or just the
 *  quoted prompt for a run of one). */
std::string job_name(const CliJob& job, int index, int jobs);

}  // namespace zorblax::cli
