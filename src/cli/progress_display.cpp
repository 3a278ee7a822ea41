/*
 * Keeps the count of a run's images and the state of its running jobs, and reports both on two
 * streams. Job events change that state first. Then they take the drawn block off the terminal,
 * write any lasting line in its place and draw the block again below it; outside terminal mode the
 * clearing and drawing do nothing. Text for standard output passes through one function, which
 * notices a failed write and stops later ones. The state has no lock, so calls must come from one
 * thread, and finish belongs last because it forgets the running jobs.
 */
#include "cli/progress_display.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <sys/ioctl.h>
#include <unistd.h>

namespace zorblax::cli {
namespace {

// Rounds to the nearest second, halves away from zero: 1.4 s gives 1 and 2.5 s gives 3. A time
// already past comes out negative, so countdowns clamp the result at 0.
long seconds_of(ProgressDisplay::Clock::duration d) {
    return static_cast<long>(std::lround(std::chrono::duration<double>(d).count()));
}

/** The prompt on one line, cut to fit at a character's start. */
std::string shortened(const std::string& prompt, std::size_t bytes = 60) {
    std::string line = prompt;
    for (char& c : line) {
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    }
    if (line.size() <= bytes) return line;
    // A UTF-8 continuation byte has the form 10xxxxxx. If a two-byte character fills bytes 59 and
    // 60, line[60] is such a byte and the cut moves back to 59, so the character is dropped whole.
    // The dots come on top of the limit.
    std::size_t cut = bytes;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    return line.substr(0, cut) + "...";
}

/** False when the text could not be written (the file is closed). */
bool put(std::FILE* file, const std::string& text) {
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // The flush makes a closed pipe show up at this write instead of a later one. It stands first
    // so that it runs even after a short write.
    return std::fflush(file) == 0 && written;
}

/** The line cut to `width` columns (a character a column), at a character's start. */
std::string fitted(const std::string& line, int width) {
    if (width <= 0) return line;
    std::size_t columns = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // Continuation bytes take no column. With width 5, "abcdef" reaches the fifth column at
        // index 4 and is returned as "abcd".
        if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) continue;
        // The last column stays free: a full line would move the cursor on.
        if (++columns >= static_cast<std::size_t>(width)) return line.substr(0, i);
    }
    return line;
}

}  // namespace

ProgressDisplay::ProgressDisplay(Mode mode, int total_images, std::FILE* out, std::FILE* err)
    : mode_(mode), total_(total_images), out_(out), err_(err) {}

void ProgressDisplay::to_out(const std::string& text) {
    if (output_closed_) return;
    if (put(out_, text)) return;
    // Set before the handler runs, so output the handler itself causes returns early and cannot
    // call it again.
    output_closed_ = true;
    std::clearerr(out_);
    if (closed_handler_) closed_handler_();
}

int ProgressDisplay::terminal_width() const {
    winsize size{};
    // No size, as when the output is not a terminal, gives 0, which fitted takes as "do not cut".
    if (::ioctl(::fileno(out_), TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

void ProgressDisplay::stop_starting(const std::string& reason) {
    if (stopped_starting_) return;
    stopped_starting_ = true;
    note("No further images are asked for: " + reason);
}

void ProgressDisplay::job_started(int job, const std::string& prompt) {
    Running running;
    running.prompt = prompt;
    running.since = Clock::now();
    running_[job] = running;
    tick();
}

void ProgressDisplay::job_waiting(int job, std::optional<Clock::time_point> until, const std::string& reason) {
    const auto found = running_.find(job);
    if (found == running_.end()) return;
    // Without the redrawn display a wait is said once, where it begins.
    if (mode_ != Mode::Terminal && !found->second.waiting) {
        std::string line = "Waiting for the service";
        if (until) line += " " + std::to_string(std::max(0L, seconds_of(*until - Clock::now()))) + " s";
        if (!reason.empty()) line += " (" + reason + ")";
        put(err_, line + ": " + shortened(found->second.prompt) + "\n");
    }
    // Set after the check above, so a repeated call for the same wait updates the deadline and
    // reason without a second plain line.
    found->second.waiting = true;
    found->second.until = until;
    found->second.reason = reason;
    tick();
}

void ProgressDisplay::job_resumed(int job) {
    const auto found = running_.find(job);
    if (found == running_.end() || !found->second.waiting) return;
    found->second.waiting = false;
    found->second.until.reset();
    found->second.reason.clear();
    tick();
}

void ProgressDisplay::image_saved(int job, const RecordedImage& image) {
    ++done_;
    if (const auto found = running_.find(job); found != running_.end()) {
        found->second.since = Clock::now();  // the job's next image starts now
        // The old deadline and reason may stay, as they are read only while waiting is true.
        found->second.waiting = false;
    }
    clear();
    if (mode_ == Mode::Json) to_out(json_line(image) + "\n");
    else to_out("Saved " + image.saved.path.string() + "\n");
    draw();
}

void ProgressDisplay::job_failed(int job, const std::string& name, const std::string& message, int images_lost) {
    // A negative count must not lower the failures, which would raise left().
    failed_ += std::max(0, images_lost);
    running_.erase(job);
    clear();
    put(err_, "Failed: " + name + ": " + message + "\n");
    draw();
}

void ProgressDisplay::job_ended(int job) {
    // A job that failed has already been removed, so its end causes no second redraw.
    if (running_.erase(job) > 0) tick();
}

void ProgressDisplay::note(const std::string& line) {
    clear();
    put(err_, line + "\n");
    draw();
}

void ProgressDisplay::tick() {
    if (mode_ != Mode::Terminal) return;
    clear();
    draw();
}

void ProgressDisplay::finish(bool interrupted, const std::string& resume_hint) {
    clear();
    running_.clear();
    std::string summary = std::to_string(done_) + (done_ == 1 ? " image" : " images") + " made";
    if (failed_ > 0) summary += ", " + std::to_string(failed_) + " failed";
    if (skipped_ > 0) summary += ", " + std::to_string(skipped_) + (skipped_ == 1 ? " line" : " lines") + " skipped";
    // Images left are named only when the run was cut short. With 10 in total, 6 made and 1
    // failed, an interrupted run reports "3 left (stopped)".
    if (left() > 0 && (interrupted || stopped_starting_)) {
        summary += ", " + std::to_string(left()) + " left (" + (interrupted ? "stopped" : "not asked for") + ")";
    }
    summary += ".\n";
    // JSON output stays machine-readable: the summary goes with the failures.
    if (mode_ == Mode::Json || output_closed_) put(err_, summary);
    else to_out(summary);
    if (!resume_hint.empty() && (left() > 0 || failed_ > 0)) put(err_, resume_hint + "\n");
}

std::string ProgressDisplay::json_line(const RecordedImage& image) {
    const SavedImage& saved = image.saved;
    nlohmann::json line{{"path", saved.path.string()},
                        {"prompt", image.record.prompt},
                        {"service", std::string(saved.service.key())},
                        {"model", saved.model},
                        {"seed", saved.seed ? nlohmann::json(*saved.seed) : nlohmann::json(nullptr)},
                        {"size", std::to_string(saved.image.width()) + "x" + std::to_string(saved.image.height())}};
    // Indent -1 keeps the object on one line, and invalid UTF-8 in a prompt or path is replaced
    // instead of throwing.
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string ProgressDisplay::status_lines(Clock::time_point now, int width) const {
    std::string text;
    // A wait the service asked for is known time: the run cannot end before it does.
    Clock::duration longest_wait{};
    for (const auto& [job, running] : running_) {
        std::string state;
        if (running.waiting) {
            state = "waiting for the service";
            if (running.until) {
                state += " " + std::to_string(std::max(0L, seconds_of(*running.until - now))) + " s";
                // Starts from zero, so a deadline already past cannot pull the estimate down.
                longest_wait = std::max(longest_wait, *running.until - now);
            }
            if (!running.reason.empty()) state += " (" + running.reason + ")";
        } else {
            state = "running " + std::to_string(std::max(0L, seconds_of(now - running.since))) + " s";
        }
        text += fitted("  " + std::to_string(job + 1) + ". " + state + ": " + shortened(running.prompt), width) + "\n";
    }
    std::string total = "done " + std::to_string(done_) + ", failed " + std::to_string(failed_) + ", left " +
                        std::to_string(left());
    // Jobs run side by side, so the estimate goes by the run's own pace, and is never
    // shorter than a wait the service has asked for.
    if (left() > 0 && (done_ > 0 || longest_wait.count() > 0)) {
        // With 3 images made in 30 s and 5 left, this gives 30 / 3 * 5 = 50 s; a wait of 80 s
        // would raise it to 80. Before the first image only the wait counts.
        Clock::duration to_go = done_ > 0 ? (now - started_) / done_ * left() : Clock::duration{};
        to_go = std::max(to_go, longest_wait);
        total += ", about " + std::to_string(seconds_of(to_go)) + " s to go";
    }
    return text + fitted(total, width) + "\n";
}

void ProgressDisplay::clear() {
    if (mode_ != Mode::Terminal || drawn_lines_ == 0) return;
    // Moves the cursor up over the block and erases to the end of the screen. Two jobs and the
    // total make 3 lines, so it goes up 3. This relies on the block ending in a newline and on
    // nothing being written below it since.
    to_out("\033[" + std::to_string(drawn_lines_) + "A\033[J");
    drawn_lines_ = 0;
}

void ProgressDisplay::draw() {
    if (mode_ != Mode::Terminal) return;
    if (output_closed_) return;
    const std::string text = status_lines(Clock::now(), terminal_width());
    // Counted from the text itself, so the next clear goes up by exactly as many lines as were
    // written.
    drawn_lines_ = int(std::count(text.begin(), text.end(), '\n'));
    to_out(text);
}

}  // namespace zorblax::cli
