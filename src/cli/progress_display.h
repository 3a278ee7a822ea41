#pragma once

#include "jobs/generate_images.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

namespace zorblax::cli {

/** What a run shows while it goes. On a terminal: a line for the running job with its
 *  state and time, and a total with done, failed, left and an estimate, redrawn in
 *  place; a line per saved image above them. Elsewhere plain lines: one per saved
 *  image. With JSON: one JSON object a line per saved image and nothing else on
 *  standard output. Failures always go to standard error, each naming its job. */
class ProgressDisplay {
public:
    enum class Mode { Terminal, Plain, Json };

    ProgressDisplay(Mode mode, int total_images, std::FILE* out = stdout, std::FILE* err = stderr);

    void job_started(const std::string& prompt);
    /** The running job waits for its service (a countdown to `until`, and why). */
    void job_waiting(std::chrono::steady_clock::time_point until, const std::string& reason);
    void image_saved(const RecordedImage& image);
    /** A job failed; `images_lost` of its images will not be made. */
    void job_failed(const std::string& name, const std::string& message, int images_lost);
    /** Anything else worth saying on standard error (a line, kept above the display). */
    void note(const std::string& line);
    /** Redraws the terminal display (its times move on). */
    void tick();
    /** Clears the terminal display and says how the run ended. */
    void finish(bool interrupted);

    int done() const { return done_; }
    int failed() const { return failed_; }

    /** A saved image as one JSON line: path, prompt, service, model, seed, size. */
    static std::string json_line(const RecordedImage& image);

private:
    void clear();
    void draw();
    std::string running_line() const;
    std::string total_line() const;

    const Mode mode_;
    const int total_;
    std::FILE* out_;
    std::FILE* err_;
    int done_ = 0;
    int failed_ = 0;
    int drawn_lines_ = 0;
    std::string running_prompt_;
    std::optional<std::chrono::steady_clock::time_point> running_since_;
    std::optional<std::chrono::steady_clock::time_point> waiting_until_;
    std::string waiting_reason_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration spent_making_{};  ///< over the images made
};

}  // namespace zorblax::cli
