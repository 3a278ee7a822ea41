#include "cli/progress_display.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace zorblax::cli {
namespace {

using Clock = std::chrono::steady_clock;

long seconds_of(Clock::duration d) {
    return static_cast<long>(std::lround(std::chrono::duration<double>(d).count()));
}

/** The prompt cut to fit a line, at a character's start. */
std::string shortened(const std::string& prompt, std::size_t bytes = 60) {
    std::string line = prompt;
    for (char& c : line) {
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    }
    if (line.size() <= bytes) return line;
    std::size_t cut = bytes;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    return line.substr(0, cut) + "...";
}

void put(std::FILE* file, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), file);
    std::fflush(file);
}

}  // namespace

ProgressDisplay::ProgressDisplay(Mode mode, int total_images, std::FILE* out, std::FILE* err)
    : mode_(mode), total_(total_images), out_(out), err_(err) {}

void ProgressDisplay::job_started(const std::string& prompt) {
    running_prompt_ = prompt;
    running_since_ = Clock::now();
    waiting_until_.reset();
    tick();
}

void ProgressDisplay::job_waiting(Clock::time_point until, const std::string& reason) {
    waiting_until_ = until;
    waiting_reason_ = reason;
    tick();
}

void ProgressDisplay::image_saved(const RecordedImage& image) {
    ++done_;
    if (running_since_) {
        spent_making_ += Clock::now() - *running_since_;
        running_since_ = Clock::now();  // the job's next image starts now
    }
    waiting_until_.reset();
    clear();
    if (mode_ == Mode::Json) put(out_, json_line(image) + "\n");
    else put(out_, "Saved " + image.saved.path.string() + "\n");
    draw();
}

void ProgressDisplay::job_failed(const std::string& name, const std::string& message, int images_lost) {
    failed_ += images_lost;
    running_since_.reset();
    waiting_until_.reset();
    clear();
    put(err_, "Failed: " + name + ": " + message + "\n");
    draw();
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
    clear();
    const int left = total_ - done_ - failed_;
    std::string summary = std::to_string(done_) + (done_ == 1 ? " image" : " images") + " made";
    if (failed_ > 0) summary += ", " + std::to_string(failed_) + " failed";
    if (interrupted && left > 0) summary += ", " + std::to_string(left) + " left (stopped)";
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
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void ProgressDisplay::clear() {
    if (mode_ != Mode::Terminal || drawn_lines_ == 0) return;
    put(out_, "\033[" + std::to_string(drawn_lines_) + "A\033[J");
    drawn_lines_ = 0;
}

void ProgressDisplay::draw() {
    if (mode_ != Mode::Terminal) return;
    std::string text;
    if (running_since_) {
        text += running_line() + "\n";
        ++drawn_lines_;
    }
    text += total_line() + "\n";
    ++drawn_lines_;
    put(out_, text);
}

std::string ProgressDisplay::running_line() const {
    const auto now = Clock::now();
    std::string state;
    if (waiting_until_) {
        state = "waiting for the service " + std::to_string(std::max(0L, seconds_of(*waiting_until_ - now))) + " s";
        if (!waiting_reason_.empty()) state += " (" + waiting_reason_ + ")";
    } else {
        state = "running " + std::to_string(seconds_of(now - *running_since_)) + " s";
    }
    return "  " + state + ": " + shortened(running_prompt_);
}

std::string ProgressDisplay::total_line() const {
    const int left = total_ - done_ - failed_;
    std::string line = "done " + std::to_string(done_) + ", failed " + std::to_string(failed_) + ", left " +
                       std::to_string(left);
    if (left > 0 && done_ > 0) {
        line += ", about " + std::to_string(seconds_of(spent_making_ / done_ * left)) + " s to go";
    }
    return line;
}

}  // namespace zorblax::cli
