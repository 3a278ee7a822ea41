#include "cli/progress_display.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>

using namespace zorblax;
using namespace zorblax::cli;
using namespace std::chrono_literals;

namespace {

/** A real temporary file the display writes to, read back whole. */
struct Capture {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{std::tmpfile(), &std::fclose};
    std::string text() const {
        std::fflush(file.get());
        std::rewind(file.get());
        std::string all;
        char buffer[4096];
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get())) all.append(buffer, n);
        return all;
    }
};

RecordedImage image(const std::string& path, const std::string& prompt) {
    RecordedImage made;
    made.saved.path = path;
    made.saved.service = default_service();
    made.saved.model = "flux";
    made.saved.seed = 42;
    made.saved.image = QImage(8, 6, QImage::Format_RGB32);
    made.record.prompt = prompt;
    return made;
}

}  // namespace

// One line per running job, in the run's order, with its state: running or waiting
// for its service with the seconds left and why; then the total with an estimate.
TEST(ProgressDisplay, ShowsEachRunningJobAndTheTotal) {
    Capture out, err;
    ProgressDisplay display(ProgressDisplay::Mode::Terminal, 5, out.file.get(), err.file.get());
    display.job_started(2, "a third\nprompt");
    display.job_started(0, "a first prompt");
    const auto now = ProgressDisplay::Clock::now();
    display.job_waiting(2, now + 30s, "rate limit");
    EXPECT_EQ(display.status_lines(now),
              "  1. running 0 s: a first prompt\n"
              "  3. waiting for the service 30 s (rate limit): a third prompt\n"
              "done 0, failed 0, left 5\n");
    display.job_waiting(0, std::nullopt, "one request at a time");
    display.job_resumed(2);
    EXPECT_EQ(display.status_lines(now),
              "  1. waiting for the service (one request at a time): a first prompt\n"
              "  3. running 0 s: a third prompt\n"
              "done 0, failed 0, left 5\n");
    display.image_saved(0, image("/pictures/a.png", "a first prompt"));
    display.job_ended(0);
    display.job_failed(2, "job 3 \"a third prompt\"", "Pollinations HTTP Error: 400", 2);
    const std::string lines = display.status_lines(ProgressDisplay::Clock::now() + 1h);
    EXPECT_TRUE(lines.starts_with("done 1, failed 2, left 2, about ")) << lines;
    EXPECT_NE(err.text().find("Failed: job 3 \"a third prompt\": Pollinations HTTP Error: 400\n"), std::string::npos);
    // The drawn lines are cleared before each redraw, so the saved line stays above.
    EXPECT_NE(out.text().find("Saved /pictures/a.png\n"), std::string::npos);
    EXPECT_NE(out.text().find("\033[2A\033[J"), std::string::npos);
}

// Off a terminal nothing is redrawn: a line per image, a line where a wait begins, and
// the summary.
TEST(ProgressDisplay, PlainAndJsonModesWriteOnlyLines) {
    Capture plain_out, plain_err;
    ProgressDisplay plain(ProgressDisplay::Mode::Plain, 2, plain_out.file.get(), plain_err.file.get());
    plain.job_started(0, "a");
    plain.tick();
    // A wait is said where it begins, not at every second of it.
    plain.job_waiting(0, std::nullopt, "one request at a time");
    plain.job_waiting(0, std::nullopt, "one request at a time");
    plain.job_resumed(0);
    plain.image_saved(0, image("/p/a.png", "a"));
    plain.finish(true);
    EXPECT_EQ(plain_out.text(), "Saved /p/a.png\n1 image made, 1 left (stopped).\n");
    EXPECT_EQ(plain_err.text(), "Waiting for the service (one request at a time): a\n");

    Capture json_out, json_err;
    ProgressDisplay json(ProgressDisplay::Mode::Json, 1, json_out.file.get(), json_err.file.get());
    json.image_saved(0, image("/p/\xc3\xa9t\xc3\xa9.png", "\xc3\xa9t\xc3\xa9"));
    json.finish(false);
    const auto line = nlohmann::json::parse(json_out.text());
    EXPECT_EQ(line, nlohmann::json::parse(R"({"path":"/p/été.png","prompt":"été","service":"pollinations",)"
                                          R"("model":"flux","seed":42,"size":"8x6"})"));
    EXPECT_EQ(json_err.text(), "1 image made.\n");
}
