#pragma once

#include "jobs/generate_images.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

namespace zorblax::cli {

/** What a run shows while it goes. On a terminal: one line per running job with its
 *  state (running for so long, or waiting for its service with a countdown and why)
 *  and a total with done, failed, left and an estimate, redrawn in place; a line per
 *  saved image above them. Elsewhere plain lines: one per saved image, and one on
 *  standard error where a wait for a service begins. With JSON: one
 *  JSON object a line per saved image and nothing else on standard output. Failures
 *  always go to standard error, each naming its job.
 *
 *  Jobs are told apart by their place in the run (from 0). Used on one thread. */
class ProgressDisplay {
public:
    enum class Mode { Terminal, Plain, Json };
    using Clock = std::chrono::steady_clock;

    ProgressDisplay(Mode mode, int total_images, std::FILE* out = stdout, std::FILE* err = stderr);

    void job_started(int job, const std::string& prompt);
    /** The job waits for its service until `until` (unknown: nullopt), for `reason`. */
    void job_waiting(int job, std::optional<Clock::time_point> until, const std::string& reason);
    /** The job's wait is over: its request went out. */
    void job_resumed(int job);
    void image_saved(int job, const RecordedImage& image);
    /** A job failed; `images_lost` of its images will not be made. */
    void job_failed(int job, const std::string& name, const std::string& message, int images_lost);
    /** The job has ended (made all its images, failed or was stopped). */
    void job_ended(int job);
    /** Anything else worth saying on standard error (a line, kept above the display). */
    void note(const std::string& line);
    /** Redraws the terminal display (its times move on). */
    void tick();
    /** Clears the terminal display and says how the run ended. */
    void finish(bool interrupted);

    int done() const { return done_; }
    int failed() const { return failed_; }
    int left() const { return total_ - done_ - failed_; }

    /** A saved image as one JSON line: path, prompt, service, model, seed, size. */
    static std::string json_line(const RecordedImage& image);
    /** The lines the terminal shows now (the running jobs, then the total). */
    std::string status_lines(Clock::time_point now) const;

private:
    struct Running {
        std::string prompt;
        Clock::time_point since;
        bool waiting = false;
        std::optional<Clock::time_point> until;
        std::string reason;
    };

    void clear();
    void draw();

    const Mode mode_;
    const int total_;
    std::FILE* out_;
    std::FILE* err_;
    int done_ = 0;
    int failed_ = 0;
    int drawn_lines_ = 0;
    std::map<int, Running> running_;
    Clock::time_point started_ = Clock::now();
};

}  // namespace zorblax::cli
