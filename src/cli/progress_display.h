#pragma once

#include "jobs/generate_images.h"

#include <chrono>
#include <cstdio>
#include <functional>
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
 *  always go to standard error, each naming its job. On a terminal each line is cut
 *  to the terminal's width, read again at every redraw, so a line never wraps into
 *  lines the next redraw would not clear.
 *
 *  When standard output is closed (the reader of a pipe has gone), nothing more is
 *  written there and the closed handler is called once: the run then stops.
 *
 *  Jobs are told apart by their place in the run (from 0). Used on one thread. */
class ProgressDisplay {
public:
    enum class Mode { Terminal, Plain, Json };
    using Clock = std::chrono::steady_clock;

    ProgressDisplay(Mode mode, int total_images, std::FILE* out = stdout, std::FILE* err = stderr);

    /** Called once, when standard output turns out to be closed. */
    void set_closed_handler(std::function<void()> handler) { closed_handler_ = std::move(handler); }
    bool output_closed() const { return output_closed_; }
    /** Lines of the batch file that were skipped: the run counts as not all made. */
    void set_skipped(int lines) { skipped_ = lines; }
    /** No further job starts, because an image could not be saved. */
    void stop_starting(const std::string& reason);
    bool stopped_starting() const { return stopped_starting_; }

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
    /** Clears the terminal display and says how the run ended; `resume_hint` (may be
     *  empty) says how to make the rest when some are left. */
    void finish(bool interrupted, const std::string& resume_hint = {});

    int done() const { return done_; }
    int failed() const { return failed_; }
    int left() const { return total_ - done_ - failed_; }
    int skipped() const { return skipped_; }

    /** A saved image as one JSON line: path, prompt, service, model, seed, size. */
    static std::string json_line(const RecordedImage& image);
    /** The lines the terminal shows now (the running jobs, then the total), each cut
     *  to `width` columns (0: not cut). */
    std::string status_lines(Clock::time_point now, int width = 0) const;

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
    /** Writes to standard output unless it is closed; notices when it closes. */
    void to_out(const std::string& text);
    int terminal_width() const;

    const Mode mode_;
    const int total_;
    std::FILE* out_;
    std::FILE* err_;
    int done_ = 0;
    int failed_ = 0;
    int skipped_ = 0;
    int drawn_lines_ = 0;
    bool output_closed_ = false;
    bool stopped_starting_ = false;
    std::function<void()> closed_handler_;
    std::map<int, Running> running_;
    Clock::time_point started_ = Clock::now();
};

}  // namespace zorblax::cli
