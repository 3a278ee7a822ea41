// The program itself, run as a user runs it from a shell: no display, its home in a
// temporary folder, Pollinations on loopback.
#include "gallery/gallery_database.h"
#include "imageio/image_metadata.h"

#include "support/core/fake_server.h"
#include "support/core/program_run.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <unistd.h>
#include <mutex>
#include <set>
#include <sstream>

using namespace zorblax;
using namespace std::chrono_literals;

namespace {

/** Pollinations on loopback: an image for every prompt, except that a prompt with
 *  "refuse" in it is answered 400, one with "hold" waits until released (and is then
 *  answered at once), as does the second request for a prompt with "twins"; one with "pair" waits until another such request is in as
 *  well (for at most a second); the first with "busy" is turned away with 429 and
 *  Retry-After: 1; one with "large" gets a PNG of some hundred kilobytes. It counts the most requests it had in at once. */
class PromptFake {
public:
    PromptFake() {
        server_.server().Get(R"(/prompt/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string prompt = req.matches[1];
            std::unique_lock lock(mutex_);
            ++in_flight_;
            most_in_flight_ = std::max(most_in_flight_, in_flight_);
            changed_.notify_all();
            const bool second_twin = prompt.find("twins") != std::string::npos && ++twins_ == 2;
            if (prompt.find("hold") != std::string::npos || second_twin) {
                ++held_;
                changed_.wait(lock, [this] { return released_; });
            }
            if (prompt.find("pair") != std::string::npos) {
                // The first of each two waits for the second.
                const int pair = (++paired_ + 1) / 2;
                changed_.notify_all();
                changed_.wait_for(lock, 1s, [this, pair] { return paired_ >= 2 * pair; });
            }
            --in_flight_;
            lock.unlock();
            if (prompt.find("busy") != std::string::npos && !turned_away_) {
                turned_away_ = true;
                res.status = 429;
                res.set_header("Retry-After", "1");
                res.set_content("Too Many Requests", "text/plain");
                return;
            }
            if (prompt.find("refuse") != std::string::npos) {
                res.status = 400;
                res.set_content("Bad Request", "text/plain");
                return;
            }
            if (prompt.find("large") != std::string::npos) {
                res.set_content(noise_png(), "image/png");
                return;
            }
            res.set_content(test::jpeg_bytes(8, 6), "image/jpeg");
        });
        server_.start();
    }
    ~PromptFake() {
        release();
        server_.stop();
    }

    /** Waits until a request is held; false when none came (the program ended first). */
    bool wait_held(QProcess& program) {
        for (;;) {
            std::unique_lock lock(mutex_);
            if (changed_.wait_for(lock, 50ms, [this] { return held_ > 0; })) return true;
            lock.unlock();
            if (program.state() == QProcess::NotRunning || program.waitForFinished(0)) return false;
        }
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    int most_in_flight() {
        std::lock_guard lock(mutex_);
        return most_in_flight_;
    }
    std::string base_url() const { return server_.base_url(); }
    /** The prompts of the requests, in order of arrival. */
    std::vector<std::string> prompts() const {
        std::vector<std::string> prompts;
        for (const auto& r : server_.requests()) prompts.push_back(r.path.substr(std::string("/prompt/").size()));
        return prompts;
    }
    /** How many requests asked for this prompt. */
    int asked(const std::string& prompt) const {
        const auto all = prompts();
        return int(std::count(all.begin(), all.end(), prompt));
    }

private:
    /** A PNG of random pixels: hundreds of kilobytes however it is encoded. */
    static std::string noise_png() {
        QImage image(400, 400, QImage::Format_RGB32);
        std::uint32_t state = 12345;
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) line[x] = (state = state * 1664525u + 1013904223u) | 0xff000000u;
        }
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes.toStdString();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    int held_ = 0;
    bool released_ = false;
    int in_flight_ = 0;
    int paired_ = 0;
    int twins_ = 0;
    std::atomic<bool> turned_away_{false};
    int most_in_flight_ = 0;
    test::FakeServer server_;
};

using test::ProgramRun;

class CommandRun : public ::testing::Test {
protected:
    CommandRun() { program.setProcessEnvironment(environment()); }

    QProcessEnvironment environment() const {
        QProcessEnvironment env = test::program_environment(home.path());
        env.insert(QStringLiteral("POLLINATIONS_BASE_URL"), QString::fromStdString(fake.base_url()));
        return env;
    }

    /** With a Pollinations key, so its spacing for anonymous use does not apply; at most
     *  `at_once` requests at a time. */
    void use_key(int at_once) {
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("POLLINATIONS_API_KEY"), QStringLiteral("sk_test"));
        env.insert(QStringLiteral("ZORBLAX_REQUESTS_PER_SERVICE"), QString::number(at_once));
        program.setProcessEnvironment(env);
    }

    void start(const QStringList& arguments) {
        program.setWorkingDirectory(home.path());
        program.start(QStringLiteral(ZORBLAX_PROGRAM), arguments);
    }
    ProgramRun finish() { return test::finish_program(program); }
    ProgramRun run(const QStringList& arguments) {
        start(arguments);
        return finish();
    }

    /** The images folder of the runs, and the files in it (hidden ones too). */
    QString out() const { return home.filePath(QStringLiteral("out")); }
    QStringList files() const {
        return QDir(out()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    QStringList images() const {
        return QDir(out()).entryList({QStringLiteral("*.png"), QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
    }
    std::vector<GalleryRecord> gallery() const {
        const std::filesystem::path file = home.filePath(QStringLiteral("ZORBLAX_DATA_DIR/gallery.db")).toStdString();
        if (!std::filesystem::exists(file)) return {};
        GalleryDatabase db;
        db.open(file);
        return db.page({}, std::nullopt, 100);
    }

    QTemporaryDir home;
    PromptFake fake;
    QProcess program;
};

std::vector<nlohmann::json> json_lines(const std::string& out) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

}  // namespace

// Each image is one JSON line, saved with its metadata and recorded in the gallery.
TEST_F(CommandRun, GenerateSavesRecordsAndPrintsAJsonLinePerImage) {
    use_key(2);
    const ProgramRun r = run({"generate", "a lighthouse", "--count", "2", "--seed", "7", "--format", "jpg",
                              "--json", "--out", out()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto lines = json_lines(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& line = lines[i];
        EXPECT_EQ(line["prompt"], "a lighthouse");
        EXPECT_EQ(line["service"], "pollinations");
        EXPECT_EQ(line["model"], "flux");
        EXPECT_EQ(line["seed"], 7 + int(i));
        EXPECT_EQ(line["size"], "8x6");
        const std::filesystem::path path = line["path"].get<std::string>();
        EXPECT_EQ(path.parent_path(), std::filesystem::path(out().toStdString()));
        EXPECT_EQ(path.extension(), ".jpg");
        const std::optional<ImageStory> parameters = read_parameters(path);
        ASSERT_TRUE(parameters);
        EXPECT_EQ(parameters->prompt, "a lighthouse");
        EXPECT_EQ(parameters->seed, 7 + int(i));
    }
    const auto records = gallery();
    ASSERT_EQ(records.size(), 2u);
    std::set<std::string> recorded{records[0].path, records[1].path};
    EXPECT_EQ(recorded, (std::set<std::string>{lines[0]["path"].get<std::string>(), lines[1]["path"].get<std::string>()}));
    EXPECT_NE(r.err.find("2 images made."), std::string::npos) << r.err;
}

// Not on a terminal: a plain line per saved image and a summary, nothing redrawn.
TEST_F(CommandRun, PlainLinesWhenOutputIsNotATerminal) {
    const ProgramRun r = run({"generate", "a lighthouse", "--out", out()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_EQ(images().size(), 1);
    EXPECT_EQ(r.out, "Saved " + QDir(out()).filePath(images()[0]).toStdString() + "\n1 image made.\n");
}

// A service's refusal fails the run: status 1, the prompt named with the reason.
TEST_F(CommandRun, AFailedImageIsNamedOnStandardError) {
    const ProgramRun r = run({"generate", "please refuse this", "--out", out()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("Failed: \"please refuse this\": Pollinations HTTP Error: 400"), std::string::npos)
        << r.err;
    EXPECT_TRUE(images().isEmpty());
}

struct RefusedCase {
    const char* name;
    QStringList arguments;
    int exit_code;
    const char* err;  ///< a part of the standard error
};

const RefusedCase kRefused[] = {
    {"NoPrompt", {"generate"}, 2, "zorblax generate: generate needs a prompt"},
    {"SizeOutsideTheServicesRange", {"generate", "x", "--size", "10x4000"}, 2, "each side must be from 64 to 2048"},
    {"UnknownOption", {"generate", "x", "--steps", "20"}, 2, "unknown option --steps"},
    {"BatchWithoutFile", {"batch"}, 2, "needs a file"},
    {"DalleWithoutKey", {"generate", "x", "--service", "dalle"}, 1,
     "DALL-E is not available. Please configure OPENAI_API_KEY in your .env file.\nOr set it in the environment, or in "},
    {"StableDiffusionWithoutToken", {"generate", "x", "--service", "huggingface"}, 1,
     "HUGGINGFACE_API_TOKEN not found in .env file."},
    {"StableDiffusionSaysHowToCheckAgain", {"generate", "x", "--service", "huggingface"}, 1,
     "3. Run the command again: the token is checked at its start"},
};

class CommandRefused : public CommandRun, public ::testing::WithParamInterface<RefusedCase> {};

// Bad usage ends in status 2 and a locked service in the window's reason, both before
// any service is asked.
TEST_P(CommandRefused, BeforeAnyRequest) {
    const auto& c = GetParam();
    QStringList arguments = c.arguments;
    arguments << "--out" << out();
    const ProgramRun r = run(arguments);
    EXPECT_EQ(r.exit_status, QProcess::NormalExit);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_TRUE(fake.prompts().empty());
    EXPECT_TRUE(images().isEmpty());
    // Bad usage leaves nothing behind: no images folder, no gallery.
    if (c.exit_code == 2) {
        EXPECT_FALSE(QDir(out()).exists());
        EXPECT_TRUE(gallery().empty());
    }
    // Words for the shell, not the window's.
    for (const char* window : {"Edit > Settings", "Right-click", "'Generate Image'"}) {
        EXPECT_EQ(r.err.find(window), std::string::npos) << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandRefused, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

// Ctrl+C while the service works: the program stops at once, leaves no file behind
// and says it was stopped.
TEST_F(CommandRun, InterruptedGenerateLeavesNoFile) {
    start({"generate", "hold this one", "--out", out()});
    ASSERT_TRUE(fake.wait_held(program)) << program.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(program.processId()), SIGINT);
    const ProgramRun r = finish();
    EXPECT_EQ(r.exit_status, QProcess::NormalExit);
    EXPECT_EQ(r.exit_code, 130) << r.err;
    EXPECT_TRUE(files().isEmpty()) << files().join(' ').toStdString();
    EXPECT_TRUE(gallery().empty());
}

namespace {

/** A batch file in the test's home. */
QString write_file(const QTemporaryDir& home, const QString& name, const std::string& text) {
    const QString path = home.filePath(name);
    std::ofstream(path.toStdString(), std::ios::binary) << text;
    return path;
}

}  // namespace

class BatchRun : public CommandRun {
protected:
    std::set<std::string> recorded_prompts() const {
        std::set<std::string> prompts;
        for (const GalleryRecord& r : gallery()) prompts.insert(r.prompt);
        return prompts;
    }
    QStringList hidden() const { return QDir(out()).entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden); }
};

// Three lines of a CSV: three files with their metadata, three gallery records, a JSON
// line each, status 0, and no progress kept once all are made.
TEST_F(BatchRun, ACsvOfThreeMakesThreeImages) {
    use_key(2);
    const QString file = write_file(home, "three.csv",
                                    "prompt,seed,format\r\na red fox,11,png\r\n\"a fox, blue\",12,jpg\r\na green fox,13,\r\n");
    const ProgramRun r = run({"batch", file, "--out", out(), "--json"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto lines = json_lines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    std::map<std::string, nlohmann::json> by_prompt;
    for (const auto& line : lines) by_prompt[line["prompt"].get<std::string>()] = line;
    const std::map<std::string, std::pair<int, std::string>> expected{
        {"a red fox", {11, ".png"}}, {"a fox, blue", {12, ".jpg"}}, {"a green fox", {13, ".png"}}};
    for (const auto& [prompt, want] : expected) {
        ASSERT_TRUE(by_prompt.contains(prompt)) << prompt;
        const auto& line = by_prompt[prompt];
        EXPECT_EQ(line["seed"], want.first);
        EXPECT_EQ(line["service"], "pollinations");
        EXPECT_EQ(line["size"], "8x6");
        const std::filesystem::path path = line["path"].get<std::string>();
        EXPECT_EQ(path.extension(), want.second);
        const std::optional<ImageStory> parameters = read_parameters(path);
        ASSERT_TRUE(parameters) << path;
        EXPECT_EQ(parameters->prompt, prompt);
        EXPECT_EQ(parameters->seed, want.first);
    }
    EXPECT_EQ(images().size(), 3);
    EXPECT_EQ(recorded_prompts(), (std::set<std::string>{"a red fox", "a fox, blue", "a green fox"}));
    EXPECT_TRUE(hidden().isEmpty()) << hidden().join(' ').toStdString();
}

// A line the service refuses fails alone: the others are made, it is named on standard
// error with the service's reason, and the status is 1.
TEST_F(BatchRun, OneFailingLineEndsInStatusOneAndIsNamed) {
    use_key(1);
    const QString file = write_file(home, "prompts.txt", "# three figures\na harbour\nplease refuse this\na mill\n");
    const ProgramRun r = run({"batch", file, "--out", out()});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("Failed: job 2 \"please refuse this\": Pollinations HTTP Error: 400"), std::string::npos)
        << r.err;
    EXPECT_EQ(images().size(), 2);
    EXPECT_EQ(recorded_prompts(), (std::set<std::string>{"a harbour", "a mill"}));
    EXPECT_NE(r.out.find("2 images made, 1 failed."), std::string::npos) << r.out;
    // What was made is kept, so --resume tries only the failed line again.
    EXPECT_NE(r.err.find("--resume' to make the rest"), std::string::npos) << r.err;
    const ProgramRun again = run({"batch", file, "--out", out(), "--resume"});
    EXPECT_EQ(again.exit_code, 1) << again.err;
    EXPECT_EQ(fake.asked("a harbour"), 1);
    EXPECT_EQ(fake.asked("a mill"), 1);
    EXPECT_EQ(fake.asked("please refuse this"), 2);
}

// Lines the import skips are named on standard error with the reason; the rest run. A
// line for a locked service fails with the window's reason and asks nothing.
TEST_F(BatchRun, SkippedLinesAndLockedServicesAreSaid) {
    use_key(2);
    const QString file = write_file(home, "mixed.csv",
                                    "prompt,size,seed,service\n"
                                    "a kite,16:9,1,\n"
                                    "a boat,huge,2,\n"
                                    "a bell,,many,\n"
                                    "a lamp,,3,dalle\n");
    const ProgramRun r = run({"batch", file, "--out", out()});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("line 3 skipped: the size \"huge\""), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("line 4 skipped: the seed \"many\""), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\"a lamp\": DALL-E is not available. Please configure OPENAI_API_KEY"), std::string::npos)
        << r.err;
    EXPECT_EQ(fake.prompts(), (std::vector<std::string>{"a kite"}));
    EXPECT_EQ(recorded_prompts(), (std::set<std::string>{"a kite"}));
}

// Jobs on one service run side by side, never more at once than its limit.
TEST_F(BatchRun, JobsRunSideBySideWithinTheServicesLimit) {
    use_key(2);
    const QString file = write_file(home, "pairs.txt", "pair one\npair two\npair three\npair four\n");
    const ProgramRun r = run({"batch", file, "--out", out()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(images().size(), 4);
    EXPECT_EQ(fake.most_in_flight(), 2);
}

// Ctrl+C mid-batch leaves no partial file; --resume then makes exactly what is left.
TEST_F(BatchRun, InterruptedBatchResumesWithExactlyTheRest) {
    use_key(1);
    const QString file = write_file(home, "story.txt", "a dawn\nhold the noon\na dusk\n");
    start({"batch", file, "--out", out()});
    ASSERT_TRUE(fake.wait_held(program)) << program.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(program.processId()), SIGINT);
    const ProgramRun stopped = finish();
    EXPECT_EQ(stopped.exit_status, QProcess::NormalExit);
    EXPECT_EQ(stopped.exit_code, 130) << stopped.err;
    EXPECT_EQ(images().size(), 1);
    EXPECT_EQ(recorded_prompts(), (std::set<std::string>{"a dawn"}));
    // Nothing but the made image and the batch's progress is in the folder.
    EXPECT_EQ(files().size(), 2) << files().join(' ').toStdString();
    EXPECT_EQ(hidden().size(), 1);
    EXPECT_NE(stopped.out.find("1 image made, 2 left (stopped)."), std::string::npos) << stopped.out;
    // Where Ctrl+C is answered, the way to go on is said.
    EXPECT_NE(stopped.err.find("Stopping (Ctrl+C again ends at once). Run 'zorblax batch "), std::string::npos)
        << stopped.err;

    fake.release();
    const ProgramRun resumed = run({"batch", file, "--out", out(), "--resume"});
    ASSERT_EQ(resumed.exit_code, 0) << resumed.err;
    EXPECT_EQ(fake.prompts(), (std::vector<std::string>{"a dawn", "hold the noon", "hold the noon", "a dusk"}));
    EXPECT_EQ(images().size(), 3);
    EXPECT_EQ(gallery().size(), 3u);
    EXPECT_EQ(recorded_prompts(), (std::set<std::string>{"a dawn", "hold the noon", "a dusk"}));
    EXPECT_TRUE(hidden().isEmpty());
}

struct BadBatchCase {
    const char* name;
    const char* file_name;  ///< nullptr: the file is not there
    std::string text;
    QStringList more;  ///< further arguments
    const char* err;   ///< a part of the standard error
};

const BadBatchCase kBadBatches[] = {
    {"Missing", nullptr, "", {}, "is not a file that can be imported"},
    {"Empty", "empty.txt", "", {}, "The file holds no prompts."},
    {"OnlyComments", "notes.txt", "# nothing yet\n\n", {}, "The file holds no prompts."},
    {"NotUtf8", "latin1.txt", "caf\xe9 au lait\n", {}, "The file is not UTF-8 text (line 1)"},
    {"NoPromptColumn", "cols.csv", "text,seed\na,1\n", {}, "has no \"prompt\" column"},
    {"EveryRowBad", "rows.csv", "prompt,seed\na,x\n", {}, "gives no prompt to make"},
    {"ResumeWithNothingStopped", "fine.txt", "a tree\n", {"--resume"}, "there is no stopped batch"},
};

class BadBatch : public BatchRun, public ::testing::WithParamInterface<BadBatchCase> {};

// A batch file that gives nothing to make is bad usage: status 2, the reason said, no
// request made and nothing written.
TEST_P(BadBatch, IsRefusedBeforeAnyRequest) {
    const auto& c = GetParam();
    const QString file = c.file_name ? write_file(home, c.file_name, c.text) : home.filePath("absent.txt");
    QStringList arguments{"batch", file, "--out", out()};
    arguments << c.more;
    const ProgramRun r = run(arguments);
    EXPECT_EQ(r.exit_status, QProcess::NormalExit);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_TRUE(fake.prompts().empty());
    EXPECT_TRUE(files().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, BadBatch, ::testing::ValuesIn(kBadBatches),
                         [](const auto& info) { return std::string(info.param.name); });

// A batch file changed since it was stopped is not resumed on the old progress.
TEST_F(BatchRun, AChangedFileIsNotResumed) {
    use_key(1);
    const QString file = write_file(home, "list.txt", "a cup\nplease refuse this\n");
    ASSERT_EQ(run({"batch", file, "--out", out()}).exit_code, 1);
    write_file(home, "list.txt", "a cup\na saucer\n");
    const ProgramRun r = run({"batch", file, "--out", out(), "--resume"});
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find("the batch file has changed since"), std::string::npos) << r.err;
    EXPECT_EQ(fake.asked("a saucer"), 0);
}

// On a terminal the running job has a line of its own, with the countdown while its
// service asks it to wait, and a total; both are cleared once the run ends.
TEST_F(BatchRun, ATerminalShowsEachRunningJobAndItsWait) {
    use_key(1);
    const QString file = write_file(home, "wait.txt", "a busy street\n");
    int controller = -1, terminal = -1;
    ASSERT_EQ(::openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
    program.setChildProcessModifier([terminal] { ::dup2(terminal, STDOUT_FILENO); });
    start({"batch", file, "--out", out()});
    ::close(terminal);
    std::string shown;
    char buffer[4096];
    for (;;) {
        pollfd ready{controller, POLLIN, 0};
        if (::poll(&ready, 1, 100) > 0) {
            const ssize_t n = ::read(controller, buffer, sizeof buffer);
            if (n <= 0) break;  // the program has closed the terminal
            shown.append(buffer, std::size_t(n));
        } else if (program.state() == QProcess::NotRunning || program.waitForFinished(0)) {
            break;
        }
    }
    ::close(controller);
    const ProgramRun r = finish();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(shown.find("1. waiting for the service "), std::string::npos) << shown;
    EXPECT_NE(shown.find(": a busy street"), std::string::npos) << shown;
    EXPECT_NE(shown.find("done 0, failed 0, left 1"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Saved "), std::string::npos) << shown;
    EXPECT_NE(shown.find("\033[J"), std::string::npos) << shown;
    EXPECT_NE(shown.find("1 image made."), std::string::npos) << shown;
    EXPECT_EQ(images().size(), 1);
}

// A save that fails mid-batch (here no file may grow past 256 KB, as when the disk
// fills; the gallery's own file and log stay below that) fails that job, named with the
// reason, and no further job is asked for: each would be made and thrown away. No
// partial file stays, and --resume makes the rest once there is room.
TEST_F(BatchRun, ASaveThatFailsMidBatchStopsAskingAndLosesNothing) {
    use_key(1);
    const QString file = write_file(home, "sizes.txt", "a small cup\na large map\na small key\n");
    program.setChildProcessModifier([] {
        std::signal(SIGXFSZ, SIG_IGN);  // writes past the limit fail instead of ending the program
        const rlimit limit{256 * 1024, 256 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    const ProgramRun r = run({"batch", file, "--out", out()});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("Failed: job 2 \"a large map\": The image cannot be saved: "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("downloading"), std::string::npos) << r.err;
    EXPECT_EQ(fake.asked("a small key"), 0);
    EXPECT_NE(r.out.find("1 image made, 1 failed, 1 left (not asked for)."), std::string::npos) << r.out;
    EXPECT_EQ(recorded_prompts(), (std::set<std::string>{"a small cup"}));
    EXPECT_EQ(images().size(), 1);
    EXPECT_EQ(files().size(), 2) << files().join(' ').toStdString();  // and the batch's progress

    program.setChildProcessModifier({});
    const ProgramRun resumed = run({"batch", file, "--out", out(), "--resume"});
    ASSERT_EQ(resumed.exit_code, 0) << resumed.err;
    EXPECT_EQ(fake.asked("a small cup"), 1);
    EXPECT_EQ(fake.asked("a small key"), 1);
    EXPECT_EQ(fake.asked("a large map"), 2);
    EXPECT_EQ(images().size(), 3);
    EXPECT_EQ(gallery().size(), 3u);
}

// The gallery held by another copy of the app (a write under way there) does not lose
// the record: it is written once the other copy is done.
TEST_F(CommandRun, AGalleryInUseElsewhereGetsTheRecordOnceFree) {
    const std::filesystem::path file = home.filePath(QStringLiteral("ZORBLAX_DATA_DIR/gallery.db")).toStdString();
    std::filesystem::create_directories(file.parent_path());
    {
        GalleryDatabase made;
        ASSERT_TRUE(made.open(file).usable());
    }
    {
        auto other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other-copy"));
        other.setDatabaseName(QString::fromStdString(file.string()));
        ASSERT_TRUE(other.open());
        QSqlQuery hold(other);
        ASSERT_TRUE(hold.exec(QStringLiteral("BEGIN IMMEDIATE")));
        start({"generate", "a held gallery", "--out", out()});
        // Once the image is saved the record waits for the other copy's write.
        while (images().isEmpty() && program.state() != QProcess::NotRunning) program.waitForFinished(20);
        program.waitForFinished(300);
        ASSERT_TRUE(hold.exec(QStringLiteral("COMMIT")));
        hold.finish();
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other-copy"));
    const ProgramRun r = finish();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("not added to the gallery"), std::string::npos) << r.err;
    const auto records = gallery();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].prompt, "a held gallery");
}

// A job of several images stopped after its first makes, on --resume, only the rest,
// and with the seeds the series started with.
TEST_F(BatchRun, AResumedJobOfSeveralImagesKeepsItsSeeds) {
    use_key(1);
    const QString file = write_file(home, "twins.csv", "prompt,count\ntwo twins,2\n");
    start({"batch", file, "--out", out(), "--json"});
    ASSERT_TRUE(fake.wait_held(program)) << program.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(program.processId()), SIGINT);
    const ProgramRun stopped = finish();
    ASSERT_EQ(stopped.exit_code, 130) << stopped.err;
    const auto first = json_lines(stopped.out);
    ASSERT_EQ(first.size(), 1u) << stopped.out;

    fake.release();
    const ProgramRun resumed = run({"batch", file, "--out", out(), "--json", "--resume"});
    ASSERT_EQ(resumed.exit_code, 0) << resumed.err;
    const auto rest = json_lines(resumed.out);
    ASSERT_EQ(rest.size(), 1u) << resumed.out;
    EXPECT_EQ(rest[0]["seed"].get<std::int64_t>(), first[0]["seed"].get<std::int64_t>() + 1);
    EXPECT_EQ(fake.asked("two twins"), 3);
    EXPECT_EQ(images().size(), 2);
    EXPECT_EQ(gallery().size(), 2u);
}

namespace {

/** Where a kill -9 may stop the save of an image, and what it leaves there: the
 *  image's bytes under their temporary name, then the image without its gallery row,
 *  then the image and its row without the batch's note of it, or that note cut off. */
enum class KillPoint { BeforeTheRename, BeforeTheRow, BeforeTheNote, MidNote, WhileWritingTheFile };

struct KillCase {
    const char* name;
    KillPoint point;
    int noon_asked;  ///< how often "a noon" has been asked for once resumed
};

const KillCase kKills[] = {
    {"BeforeTheRename", KillPoint::BeforeTheRename, 1},
    {"BeforeTheRow", KillPoint::BeforeTheRow, 1},
    {"BeforeTheNote", KillPoint::BeforeTheNote, 1},
    {"MidNote", KillPoint::MidNote, 1},
    // A file cut off mid-write is no image: it goes, and the image is made again.
    {"WhileWritingTheFile", KillPoint::WhileWritingTheFile, 2},
};

class KilledBatch : public BatchRun, public ::testing::WithParamInterface<KillCase> {
protected:
    QString gallery_file() const { return home.filePath(QStringLiteral("ZORBLAX_DATA_DIR/gallery.db")); }
    void drop_row(const std::string& path) {
        {
            auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("edit"));
            db.setDatabaseName(gallery_file());
            ASSERT_TRUE(db.open());
            QSqlQuery drop(db);
            drop.prepare(QStringLiteral("DELETE FROM images WHERE path = ?"));
            drop.addBindValue(QString::fromStdString(path));
            ASSERT_TRUE(drop.exec());
            ASSERT_EQ(drop.numRowsAffected(), 1);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("edit"));
    }
    std::string state_file() const {
        const QStringList found = QDir(out()).entryList({QStringLiteral(".zorblax-batch-*.json")}, QDir::Files | QDir::Hidden);
        return found.size() == 1 ? QDir(out()).filePath(found[0]).toStdString() : std::string();
    }
    /** The batch's notes without the one of `path`; `cut` keeps half of it instead. */
    void drop_note(const std::string& path, bool cut) {
        const std::string state = state_file();
        ASSERT_FALSE(state.empty());
        std::ifstream in(state);
        std::string kept, note;
        for (std::string line; std::getline(in, line);) {
            if (line.find(nlohmann::json(path).dump()) != std::string::npos) note = line;
            else kept += line + "\n";
        }
        ASSERT_FALSE(note.empty());
        if (cut) kept += note.substr(0, note.size() / 2);
        in.close();
        std::ofstream(state, std::ios::binary | std::ios::trunc) << kept;
    }
};

}  // namespace

// A batch killed at any point of an image's save, then resumed, ends with exactly the
// images asked for, each with its gallery row, and nothing left over.
TEST_P(KilledBatch, ResumesWithEachImageOnceAndItsRow) {
    const KillCase& c = GetParam();
    use_key(1);
    const QString file = write_file(home, "day.txt", "a dawn\na noon\nplease refuse this\n");
    ASSERT_EQ(run({"batch", file, "--out", out()}).exit_code, 1);
    std::string noon;
    for (const GalleryRecord& r : gallery()) {
        if (r.prompt == "a noon") noon = r.path;
    }
    ASSERT_FALSE(noon.empty());
    const std::filesystem::path image = noon;
    const std::filesystem::path part = image.parent_path() / ("." + image.filename().string() + ".0badf00d.part");
    switch (c.point) {
    case KillPoint::BeforeTheRename:
        std::filesystem::rename(image, part);
        drop_row(noon);
        drop_note(noon, false);
        break;
    case KillPoint::BeforeTheRow:
        drop_row(noon);
        drop_note(noon, false);
        break;
    case KillPoint::BeforeTheNote:
        drop_note(noon, false);
        break;
    case KillPoint::MidNote:
        drop_note(noon, true);
        break;
    case KillPoint::WhileWritingTheFile: {
        std::filesystem::resize_file(image, std::filesystem::file_size(image) / 2);
        std::filesystem::rename(image, part);
        // Old enough that no other copy of the app is still writing it.
        std::filesystem::last_write_time(part, std::filesystem::last_write_time(part) - std::chrono::minutes(5));
        drop_row(noon);
        drop_note(noon, false);
        break;
    }
    }
    // What a kill while the batch's own notes were first written leaves.
    const std::string state = state_file();
    const std::filesystem::path state_part =
        std::filesystem::path(state).parent_path() / ("." + std::filesystem::path(state).filename().string() + ".12345678.part");
    std::ofstream(state_part) << "{";

    const ProgramRun resumed = run({"batch", file, "--out", out(), "--resume"});
    EXPECT_EQ(resumed.exit_code, 1) << resumed.err;
    EXPECT_EQ(fake.asked("a dawn"), 1);
    EXPECT_EQ(fake.asked("a noon"), c.noon_asked);
    std::multiset<std::string> made;
    for (const QString& name : images()) {
        const auto parameters = read_parameters(QDir(out()).filePath(name).toStdString());
        ASSERT_TRUE(parameters) << name.toStdString();
        made.insert(parameters->prompt);
    }
    EXPECT_EQ(made, (std::multiset<std::string>{"a dawn", "a noon"}));
    std::set<std::string> rows;
    for (const GalleryRecord& r : gallery()) rows.insert(std::filesystem::path(r.path).filename().string());
    std::set<std::string> files_made;
    for (const QString& name : images()) files_made.insert(name.toStdString());
    EXPECT_EQ(rows, files_made);
    EXPECT_EQ(hidden().size(), 1) << hidden().join(' ').toStdString();  // the batch's notes, nothing else
}

INSTANTIATE_TEST_SUITE_P(Cases, KilledBatch, ::testing::ValuesIn(kKills),
                         [](const auto& info) { return std::string(info.param.name); });

// A prompt that is not UTF-8 (a shell in another encoding) is refused, never written
// into an image's metadata as it is.
TEST_F(CommandRun, APromptThatIsNotUtf8IsRefused) {
    program.setWorkingDirectory(home.path());
    program.start(QStringLiteral("/bin/sh"),
                  {"-c", "exec \"$0\" generate \"$(printf 'caf\\351')\" --out \"$1\"", QStringLiteral(ZORBLAX_PROGRAM), out()});
    const ProgramRun r = finish();
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find("the prompt is not UTF-8 text"), std::string::npos) << r.err;
    EXPECT_TRUE(fake.prompts().empty());
    EXPECT_FALSE(QDir(out()).exists());
}

// Lines the import skips count against the run: status 1, said in the summary, and
// nothing to resume once the rest are made.
TEST_F(BatchRun, SkippedLinesAreCountedInTheSummaryAndStatus) {
    use_key(2);
    const QString file = write_file(home, "rows.csv", "prompt,seed\na,x\nb,y\nc,-1\nthe only good one,4\nd,z\ne,q\n");
    const ProgramRun r = run({"batch", file, "--out", out()});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.out.find("1 image made, 5 lines skipped."), std::string::npos) << r.out;
    EXPECT_EQ(images().size(), 1);
    EXPECT_TRUE(hidden().isEmpty()) << hidden().join(' ').toStdString();
    EXPECT_EQ(r.err.find("--resume"), std::string::npos) << r.err;
}

// `zorblax batch --json | head -1`: once nobody reads the output the run stops as
// Ctrl+C stops it (status 130, said on standard error, progress kept), never killed by
// the closed pipe; --resume then makes exactly the rest.
TEST_F(BatchRun, AClosedOutputStopsTheRunAsCtrlCDoes) {
    use_key(1);
    const QString file = write_file(home, "head.txt", "a one\nhold two\na three\n");
    int output[2];
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    program.setChildProcessModifier([output] { ::dup2(output[1], STDOUT_FILENO); });
    start({"batch", file, "--out", out(), "--json"});
    ::close(output[1]);
    ASSERT_TRUE(fake.wait_held(program)) << program.readAllStandardError().toStdString();
    ::close(output[0]);  // the reader goes, with the first line unread
    fake.release();
    const ProgramRun stopped = finish();
    EXPECT_EQ(stopped.exit_status, QProcess::NormalExit);
    EXPECT_EQ(stopped.exit_code, 130) << stopped.err;
    EXPECT_NE(stopped.err.find("Standard output was closed"), std::string::npos) << stopped.err;
    EXPECT_NE(stopped.err.find("--resume' to make the rest"), std::string::npos) << stopped.err;
    EXPECT_EQ(fake.asked("a three"), 0);

    program.setChildProcessModifier({});
    const ProgramRun resumed = run({"batch", file, "--out", out(), "--resume"});
    ASSERT_EQ(resumed.exit_code, 0) << resumed.err;
    EXPECT_EQ(fake.prompts(), (std::vector<std::string>{"a one", "hold two", "a three"}));
    EXPECT_EQ(images().size(), 3);
    EXPECT_EQ(gallery().size(), 3u);
}

// A gallery that cannot be written fails the job with the reason, keeps no image
// without its row, and asks for nothing more.
TEST_F(BatchRun, AGalleryThatCannotBeWrittenFailsTheJobAndStops) {
    use_key(1);
    std::filesystem::create_directories(home.filePath(QStringLiteral("ZORBLAX_DATA_DIR/gallery.db")).toStdString());
    const QString file = write_file(home, "two.txt", "a first\na second\n");
    const ProgramRun r = run({"batch", file, "--out", out()});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("Failed: job 1 \"a first\": The image was not added to the gallery"), std::string::npos)
        << r.err;
    EXPECT_EQ(fake.asked("a second"), 0);
    EXPECT_TRUE(images().isEmpty());
}
