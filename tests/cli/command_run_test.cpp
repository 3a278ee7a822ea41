// The program itself, run as a user runs it from a shell: no display, its home in a
// temporary folder, Pollinations on loopback.
#include "gallery/gallery_database.h"
#include "imageio/image_metadata.h"

#include "support/core/fake_server.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <csignal>
#include <mutex>
#include <set>
#include <sstream>

using namespace zorblax;
using namespace std::chrono_literals;

namespace {

/** Pollinations on loopback: an image for every prompt, except that a prompt with
 *  "refuse" in it is answered 400 and one with "hold" waits until released. */
class PromptFake {
public:
    PromptFake() {
        server_.server().Get(R"(/prompt/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string prompt = req.matches[1];
            if (prompt.find("refuse") != std::string::npos) {
                res.status = 400;
                res.set_content("Bad Request", "text/plain");
                return;
            }
            if (prompt.find("hold") != std::string::npos) {
                std::unique_lock lock(mutex_);
                ++held_;
                changed_.notify_all();
                changed_.wait(lock, [this] { return released_; });
                res.status = 503;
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
    std::string base_url() const { return server_.base_url(); }
    /** The prompts of the requests, in order (two requests an image: the check and the download). */
    std::vector<std::string> prompts() const {
        std::vector<std::string> prompts;
        for (const auto& r : server_.requests()) prompts.push_back(r.path.substr(std::string("/prompt/").size()));
        return prompts;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int held_ = 0;
    bool released_ = false;
    test::FakeServer server_;
};

struct ProgramRun {
    int exit_code = -1;
    QProcess::ExitStatus exit_status = QProcess::CrashExit;
    std::string out, err;
};

class CommandRun : public ::testing::Test {
protected:
    CommandRun() { program.setProcessEnvironment(environment()); }

    QProcessEnvironment environment() const {
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "ZORBLAX_DATA_DIR"}) {
            env.insert(QString::fromLatin1(name), home.path() + "/" + name);
        }
        for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
            if (qEnvironmentVariableIsSet(name)) env.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
        }
        env.insert(QStringLiteral("POLLINATIONS_BASE_URL"), QString::fromStdString(fake.base_url()));
        return env;
    }

    void start(const QStringList& arguments) {
        program.setWorkingDirectory(home.path());
        program.start(QStringLiteral(ZORBLAX_PROGRAM), arguments);
    }
    ProgramRun finish() {
        ProgramRun run;
        if (!program.waitForFinished(60000)) {
            program.kill();
            program.waitForFinished();
            return run;
        }
        run.exit_code = program.exitCode();
        run.exit_status = program.exitStatus();
        run.out = program.readAllStandardOutput().toStdString();
        run.err = program.readAllStandardError().toStdString();
        return run;
    }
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
        const std::optional<ImageParameters> parameters = read_parameters(path);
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
     "DALL-E is not available. Please configure OPENAI_API_KEY in your .env file."},
    {"StableDiffusionWithoutToken", {"generate", "x", "--service", "huggingface"}, 1,
     "HUGGINGFACE_API_TOKEN not found in .env file."},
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
