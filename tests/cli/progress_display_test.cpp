#include "cli/progress_display.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QString>

#include <csignal>
#include <cstdio>
#include <memory>
#include <sstream>
#include <unistd.h>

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
    // The service's wait is known time: the estimate is never shorter.
    EXPECT_EQ(display.status_lines(now),
              "  1. running 0 s: a first prompt\n"
              "  3. waiting for the service 30 s (rate limit): a third prompt\n"
              "done 0, failed 0, left 5, about 30 s to go\n");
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

// On a terminal every line is cut to the terminal's width (at a character's start), so
// no line wraps into one the next redraw would leave behind.
TEST(ProgressDisplay, LinesAreCutToTheWidth) {
    Capture out, err;
    ProgressDisplay display(ProgressDisplay::Mode::Terminal, 3, out.file.get(), err.file.get());
    display.job_started(0, "\xc3\xa9t\xc3\xa9 at the lake with a long prompt that goes on");
    const auto now = ProgressDisplay::Clock::now();
    for (const int width : {20, 9, 3}) {
        std::istringstream lines(display.status_lines(now, width));
        int count = 0;
        for (std::string line; std::getline(lines, line); ++count) {
            const QString text = QString::fromStdString(line);
            EXPECT_LT(text.size(), width) << line;
            EXPECT_FALSE(text.contains(QChar::ReplacementCharacter)) << line;
        }
        EXPECT_EQ(count, 2);
    }
    EXPECT_EQ(display.status_lines(now, 0), display.status_lines(now));
}

// A closed standard output (the reader of a pipe went away) is said once through the
// handler; nothing more is written there and the summary goes to standard error.
TEST(ProgressDisplay, AClosedOutputIsNoticedOnce) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::signal(SIGPIPE, SIG_IGN);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out{::fdopen(ends[1], "w"), &std::fclose};
    ::close(ends[0]);
    Capture err;
    ProgressDisplay display(ProgressDisplay::Mode::Json, 3, out.get(), err.file.get());
    int closed = 0;
    display.set_closed_handler([&] { ++closed; });
    display.image_saved(0, image("/p/a.png", "a"));
    display.image_saved(0, image("/p/b.png", "b"));
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(display.output_closed());
    display.finish(true, "Run it with --resume.");
    EXPECT_EQ(err.text(), "2 images made, 1 left (stopped).\nRun it with --resume.\n");
}
