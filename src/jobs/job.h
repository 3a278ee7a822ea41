#pragma once

#include "services/generation.h"
#include "services/image_options.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zorblax {

/** Where a job is. A job that is running when the app stops waits again at the next start. */
enum class JobState {
    Waiting,
    Running,            ///< since started_ms
    WaitingForService,  ///< until until_ms, for the reason the service gave
    Done,               ///< image_paths holds what it made
    Failed,             ///< reason says why, in the window's words
    Cancelled,
};

/** The state's key as the job store keeps it ("waiting", "running", ...). */
std::string_view job_state_key(JobState state);
/** The state for a stored key; Waiting for one this version does not know. */
JobState job_state_from_key(std::string_view key);
/** Done, failed or cancelled: nothing more happens to it unless it is retried. */
bool job_finished(JobState state);

/** One prompt waiting in the queue, with everything a Generate Image click would take
 *  besides it. */
struct Job {
    std::int64_t id = 0;        ///< given by the job store
    std::int64_t position = 0;  ///< the queue's order, smallest first
    std::string prompt;
    ServiceId service = default_service();
    ImageOptions options;
    std::string domain;
    std::string style;
    std::string format = "png";  ///< "png" or "jpg"

    JobState state = JobState::Waiting;
    int attempts = 0;
    std::int64_t started_ms = 0;  ///< Running: when it started (ms since the epoch)
    std::int64_t until_ms = 0;    ///< WaitingForService: when it tries again
    std::string reason;           ///< WaitingForService and Failed
    std::vector<std::string> image_paths;  ///< Done: the saved files, absolute

    bool operator==(const Job&) const = default;
};

/** "1024 x 768" for a custom size, else the shape's label ("Landscape 16:9"). */
std::string job_size_text(const ImageOptions& options);

}  // namespace zorblax
