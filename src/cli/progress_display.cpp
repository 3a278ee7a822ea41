/*
 * Keeps counts of a run's images and a map of its running jobs, and turns each event into output.
 * On a terminal the status block is always the last thing written: a lasting line goes out between
 * clear(), which erases the block, and draw(), which writes it anew below. The two share
 * drawn_lines_, the height of the block now on screen, so other output in between would make the
 * next erase hit the wrong lines. In the other modes both do nothing and just the lasting lines
 * remain. Nothing here locks.
 */
#include "cli/progress_display.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace zorblax::cli {
namespace {

long seconds_of(ProgressDisplay::Clock::duration d) {
    return static_cast<long>(std::lround(std::chrono::duration<double>(d).count()));
}

/** The prompt on one line, cut to fit at a character's start. */
std::string shortened(const std::string& prompt, std::size_t bytes = 60) {
    std::string line = prompt;
    // A line break in the prompt would add a row to the status block and split a message in two.
    for (char& c : line) {
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    }
    if (line.size() <= bytes) return line;
    // line[cut] is the first byte dropped; while it continues a UTF-8 character, the cut moves
    // back. A three-byte character at bytes 59 to 61 gives cut 60, then 59, so it is dropped
    // whole.
    std::size_t cut = bytes;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    return line.substr(0, cut) + "...";
}

void put(std::FILE* file, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), file);
    // Flushing each piece keeps the order right when both streams go to the same terminal.
    std::fflush(file);
}

}  // namespace

ProgressDisplay::ProgressDisplay(Mode mode, int total_images, std::FILE* out, std::FILE* err)
    : mode_(mode), total_(total_images), out_(out), err_(err) {}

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
    // Set after the check above, so later calls in the same wait update the countdown without
    // printing again.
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
        // The old until and reason may stay: they are read only while waiting, and job_waiting()
        // overwrites both.
        found->second.waiting = false;
    }
    clear();
    if (mode_ == Mode::Json) put(out_, json_line(image) + "\n");
    else put(out_, "Saved " + image.saved.path.string() + "\n");
    draw();
}

void ProgressDisplay::job_failed(int job, const std::string& name, const std::string& message, int images_lost) {
    failed_ += std::max(0, images_lost);
    // A job_ended() that follows finds no entry and redraws nothing.
    running_.erase(job);
    clear();
    put(err_, "Failed: " + name + ": " + message + "\n");
    draw();
}

void ProgressDisplay::job_ended(int job) {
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

void ProgressDisplay::finish(bool interrupted) {
    // No draw() follows, so the summary stays as the last line.
    clear();
    running_.clear();
    std::string summary = std::to_string(done_) + (done_ == 1 ? " image" : " images") + " made";
    if (failed_ > 0) summary += ", " + std::to_string(failed_) + " failed";
    if (interrupted && left() > 0) summary += ", " + std::to_string(left()) + " left (stopped)";
    // JSON output stays machine-readable: the summary goes with the failures.
    put(mode_ == Mode::Json ? err_ : out_, summary + ".\n");
}

std::string ProgressDisplay::json_line(const RecordedImage& image) {
    const SavedImage& saved = image.saved;
    nlohmann::json line{{"path", saved.path.string()},
                        {"prompt", image.record.prompt},
                        {"service", std::string(saved.service.key())},
                        {"model", saved.model},
                        {"seed", saved.seed ? nlohmann::json(*saved.seed) : nlohmann::json(nullptr)},
                        {"size", std::to_string(saved.image.width()) + "x" + std::to_string(saved.image.height())}};
    // Indent -1 keeps the object on one line; bytes that are not valid UTF-8 are replaced, where
    // the default handler would throw.
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string ProgressDisplay::status_lines(Clock::time_point now) const {
    std::string text;
    for (const auto& [job, running] : running_) {
        std::string state;
        if (running.waiting) {
            state = "waiting for the service";
            // A deadline already past shows as 0 s, not as a negative time.
            if (running.until) state += " " + std::to_string(std::max(0L, seconds_of(*running.until - now))) + " s";
            if (!running.reason.empty()) state += " (" + running.reason + ")";
        } else {
            state = "running " + std::to_string(std::max(0L, seconds_of(now - running.since))) + " s";
        }
        text += "  " + std::to_string(job + 1) + ". " + state + ": " + shortened(running.prompt) + "\n";
    }
    text += "done " + std::to_string(done_) + ", failed " + std::to_string(failed_) + ", left " +
            std::to_string(left());
    // Jobs run side by side, so the estimate goes by the run's own pace.
    if (left() > 0 && done_ > 0) {
        // With 4 images done in 40 s and 6 left: 10 s each, about 60 s to go. The check of done_
        // also prevents a division by zero.
        text += ", about " + std::to_string(seconds_of((now - started_) / done_ * left())) + " s to go";
    }
    return text + "\n";
}

void ProgressDisplay::clear() {
    if (mode_ != Mode::Terminal || drawn_lines_ == 0) return;
    // Moves the cursor up to the block's first line and erases from there to the end of the
    // screen.
    put(out_, "\033[" + std::to_string(drawn_lines_) + "A\033[J");
    drawn_lines_ = 0;
}

void ProgressDisplay::draw() {
    if (mode_ != Mode::Terminal) return;
    const std::string text = status_lines(Clock::now());
    // Every line ends in a newline, so the count is how far the cursor ends below the block's top:
    // two jobs and the total give 3.
    drawn_lines_ = int(std::count(text.begin(), text.end(), '\n'));
    put(out_, text);
}

}  // namespace zorblax::cli
