/*
 * Maps job states to the text keys the store keeps and back through one shared table, and answers
 * two small questions for the rest of the queue: whether a job has ended and how its size reads.
 */
#include "jobs/job.h"

#include <array>
#include <utility>

namespace zorblax {
namespace {

// A new state needs an entry here and a larger size; without one it would be stored as "waiting"
// and run again after a restart.
constexpr std::array<std::pair<JobState, std::string_view>, 6> kStateKeys{{
    {JobState::Waiting, "waiting"},
    {JobState::Running, "running"},
    {JobState::WaitingForService, "waiting_for_service"},
    {JobState::Done, "done"},
    {JobState::Failed, "failed"},
    {JobState::Cancelled, "cancelled"},
}};

}  // namespace

std::string_view job_state_key(JobState state) {
    for (const auto& [value, key] : kStateKeys)
        if (value == state) return key;
    return "waiting";
}

JobState job_state_from_key(std::string_view key) {
    for (const auto& [value, name] : kStateKeys)
        if (name == key) return value;
    return JobState::Waiting;
}

bool job_finished(JobState state) {
    return state == JobState::Done || state == JobState::Failed || state == JobState::Cancelled;
}

std::string job_size_text(const ImageOptions& options) {
    if (options.shape == ImageShape::Custom)
        return std::to_string(options.custom_width) + " x " + std::to_string(options.custom_height);
    for (const ShapeChoice& choice : image_shapes())
        if (choice.shape == options.shape) return choice.label;
    // A shape that image_shapes() does not list gives an empty text.
    return {};
}

}  // namespace zorblax
