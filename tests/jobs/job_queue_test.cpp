#include "jobs/job_queue.h"
#include "jobs/job_store.h"

#include "gallery/gallery_fixture.h"
#include "services/dalle_source.h"
#include "services/image_generator.h"
#include "services/pollinations_source.h"
#include "support/core/fake_server.h"
#include "support/core/scripted_service.h"
#include "support/core/scoped_env.h"
#include "support/core/service_fakes.h"

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/resource.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <optional>
#include <functional>
#include <mutex>
#include <thread>

namespace zorblax::test {
namespace {

/** Pollinations that answers "Queue full" to a request that comes while another is
 *  still being answered, as the real service does per address, and counts them. */
class OneAtATimePollinations {
public:
    OneAtATimePollinations() {
        server_.server().Get(R"(/prompt/.*)", [this](const httplib::Request&, httplib::Response& res) {
            if (active_.fetch_add(1) > 0) {
                ++refused_;
                active_.fetch_sub(1);
                res.status = 429;
                res.set_content(R"j({"error":"Queue full for IP 127.0.0.1 (max: 1)"})j", "application/json");
                return;
            }
            // Long enough for a second request to overlap if the queue sent one.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            res.set_content(png_bytes(8, 6), "image/png");
            active_.fetch_sub(1);
        });
        server_.start();
    }
    std::string base_url() const { return server_.base_url(); }
    int refused() const { return refused_; }

private:
    FakeServer server_;
    std::atomic<int> active_{0};
    std::atomic<int> refused_{0};
};

class JobQueueTest : public GalleryTestBase {
protected:
    /** Pollinations at `url`, no spacing between starts; `adjust` changes the rest. */
    std::shared_ptr<ImageGenerator> engine_for(const std::string& url,
                                               const std::function<void(ServiceSettings&)>& adjust = {}) {
        std::filesystem::create_directories(root() / "images");
        return engine_saving_to(url, root() / "images", adjust);
    }
    /** The same, saving to `folder`, which is left as it is. */
    std::shared_ptr<ImageGenerator> engine_saving_to(const std::string& url, const std::filesystem::path& folder,
                                                     const std::function<void(ServiceSettings&)>& adjust = {}) {
        EngineOptions options;
        options.settings = ServiceSettings{};
        without_service_waits(options.settings);
        options.settings.set("POLLINATIONS_BASE_URL", url);
        options.settings.pollinations_timeout = options.settings.download_timeout = std::chrono::seconds(5);
        if (adjust) adjust(options.settings);
        options.output_dir = folder;
        return std::make_shared<ImageGenerator>(options);
    }
    static std::vector<Job> jobs_named(std::initializer_list<const char*> prompts) {
        std::vector<Job> jobs;
        for (const char* prompt : prompts) {
            Job job;
            job.prompt = prompt;
            jobs.push_back(job);
        }
        return jobs;
    }
    static Job job_for(const char* prompt, ServiceId service) {
        Job job;
        job.prompt = prompt;
        job.service = service;
        return job;
    }
    static bool all_finished(const JobQueue& queue, std::size_t count) {
        const auto& jobs = queue.jobs();
        return jobs.size() == count &&
               std::all_of(jobs.begin(), jobs.end(), [](const Job& job) { return job_finished(job.state); });
    }

    TaskRunner runner{nullptr};
};

// Jobs on one service run one after another: a service that refuses a second request
// at once never sees one, and every job is done.
TEST_F(JobQueueTest, NeverMoreThanOneAtOnceOnAService) {
    OneAtATimePollinations fake;
    const auto engine = engine_for(fake.base_url());
    JobQueue queue(runner, database_file(), [engine] { return engine; });
    QSignalSpy problems(&queue, &JobQueue::problem);
    queue.load();
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue.is_loaded(); }, 5000));
    queue.add(jobs_named({"one", "two", "three", "four"}));
    // On the first start the data folder does not exist yet: the queue is still this copy's.
    EXPECT_TRUE(queue.runs_jobs());
    const bool finished = QTest::qWaitFor([&] { return all_finished(queue, 4); }, 20000);
    ASSERT_TRUE(finished);
    EXPECT_EQ(problems.count(), 0);
    EXPECT_EQ(fake.refused(), 0);
    for (const Job& job : queue.jobs()) EXPECT_EQ(job.state, JobState::Done) << job.reason;
}

// Jobs added one after another in quick succession keep the order they were added in,
// in the queue and in the store it is read from at the next start.
TEST_F(JobQueueTest, QuickAddsKeepTheirOrder) {
    const auto engine = engine_for("http://127.0.0.1:9");
    const std::vector<std::string> prompts = {"one", "two", "three", "four", "five", "six"};
    {
        JobQueue queue(runner, database_file(), [engine] { return engine; });
        queue.load();
        ASSERT_TRUE(QTest::qWaitFor([&] { return queue.is_loaded(); }, 5000));
        queue.set_paused(true);
        for (const std::string& prompt : prompts) queue.add(jobs_named({prompt.c_str()}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return queue.jobs().size() == prompts.size(); }, 5000));
        std::vector<std::string> shown;
        for (const Job& job : queue.jobs()) shown.push_back(job.prompt);
        EXPECT_EQ(shown, prompts);
    }
    JobStore store;
    store.open(database_file());
    std::vector<std::string> kept;
    for (const Job& job : store.load(false)) kept.push_back(job.prompt);
    EXPECT_EQ(kept, prompts);
}

// A second copy of the app shows the kept queue but neither runs nor changes it.
TEST_F(JobQueueTest, SecondCopyLeavesTheQueueAlone) {
    {
        JobStore store;
        ASSERT_TRUE(store.open(database_file()).usable());
        std::vector<Job> jobs = jobs_named({"kept"});
        store.add(jobs);
        jobs[0].state = JobState::Running;
        store.save_state(jobs[0]);
    }
    QueueOwnership first_copy(database_file());
    ASSERT_TRUE(first_copy.owned());
    const auto engine = engine_for("http://127.0.0.1:" + std::to_string(closed_port()));
    JobQueue queue(runner, database_file(), [engine] { return engine; });
    QSignalSpy problems(&queue, &JobQueue::problem);
    queue.load();
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue.is_loaded(); }, 5000));
    EXPECT_FALSE(queue.runs_jobs());
    ASSERT_EQ(queue.jobs().size(), 1u);
    // Still running in the copy that owns it.
    EXPECT_EQ(queue.jobs()[0].state, JobState::Running);

    queue.add(jobs_named({"refused"}));
    queue.cancel(queue.jobs()[0].id);
    ASSERT_EQ(problems.count(), 2);
    EXPECT_TRUE(problems[0][0].toString().startsWith("Another copy of Zorblax Me is running this queue."));
    EXPECT_EQ(queue.jobs().size(), 1u);
    EXPECT_EQ(queue.jobs()[0].state, JobState::Running);
}

/** Pollinations that holds every request until `pair` are in flight at once (or five
 *  seconds have passed), and notes the most it ever had in flight. */
class PairingPollinations {
public:
    explicit PairingPollinations(int pair) : pair_(pair) {
        server_.server().Get(R"(/prompt/.*)", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(mutex_);
            most_ = std::max(most_, ++active_);
            if (active_ >= pair_) paired_ = true;
            changed_.notify_all();
            changed_.wait_for(lock, std::chrono::seconds(5), [&] { return paired_ || stopping_; });
            --active_;
            lock.unlock();
            res.set_content(png_bytes(8, 6), "image/png");
        });
        server_.start();
    }
    ~PairingPollinations() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        server_.stop();
    }
    std::string base_url() const { return server_.base_url(); }
    int most_at_once() {
        std::lock_guard lock(mutex_);
        return most_;
    }

private:
    FakeServer server_;
    std::mutex mutex_;
    std::condition_variable changed_;
    const int pair_;
    int active_ = 0;
    int most_ = 0;
    bool paired_ = false;
    bool stopping_ = false;
};

// With a Pollinations key the limit is the setting's: two jobs run side by side, never a third.
TEST_F(JobQueueTest, WithAKeyRunsAsManyAtOnceAsTheSettingAllows) {
    PairingPollinations fake(2);
    const auto engine = engine_for(fake.base_url(), [](ServiceSettings& s) {
        s.values["POLLINATIONS_API_KEY"] = "sk-test";
        s.set("ZORBLAX_REQUESTS_PER_SERVICE", "2");
    });
    JobQueue queue(runner, database_file(), [engine] { return engine; });
    queue.load();
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue.is_loaded(); }, 5000));
    queue.add(jobs_named({"one", "two", "three", "four", "five"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return all_finished(queue, 5); }, 30000));
    for (const Job& job : queue.jobs()) EXPECT_EQ(job.state, JobState::Done) << job.reason;
    EXPECT_EQ(fake.most_at_once(), 2);
}

ScriptedReply image_reply() { return ScriptedReply{200, "image/jpeg", jpeg_bytes(8, 6), {}, {}}; }
ScriptedReply reply(int status, httplib::Headers headers = {}) {
    return ScriptedReply{status, "application/json", "{}", std::move(headers), {}};
}

/** How a job's service answers, and what the queue makes of it. */
struct AnswerCase {
    const char* name;
    std::vector<ScriptedReply> script;
    JobState state;
    std::size_t requests;     ///< the image is two: the request, then its download
    const char* wait_reason;  ///< the countdown's reason while the job waits, if it waits
    const char* failure;      ///< the failed job's reason
};

const AnswerCase kAnswers[] = {
    {"RetryAfterIsWaitedThenDone", {reply(429, {{"Retry-After", "1"}}), image_reply()}, JobState::Done, 3,
     "rate limit", nullptr},
    {"QueueFullIsWaitedThenDone", {ScriptedReply::queue_full(429, "1"), image_reply()}, JobState::Done, 3,
     "queue full", nullptr},
    {"ServerErrorIsTriedAgain", {reply(502), image_reply()}, JobState::Done, 3, nullptr, nullptr},
    {"UnauthorizedFailsAtOnce", {reply(401)}, JobState::Failed, 1, nullptr,
     "Pollinations HTTP Error: 401 - Unauthorized"},
    {"ForbiddenFailsAtOnce", {reply(403)}, JobState::Failed, 1, nullptr, "Pollinations HTTP Error: 403 - Forbidden"},
};

class ServiceAnswers : public JobQueueTest, public ::testing::WithParamInterface<AnswerCase> {};

// A job whose service asks to wait shows the wait with its countdown and reason, then
// runs on; a refusal no wait mends fails it after one request, in the app's words.
TEST_P(ServiceAnswers, WaitRetryOrFail) {
    const AnswerCase& c = GetParam();
    ScriptedService service;
    service.set_script(c.script);
    const auto engine =
        engine_for(service.base_url(), [](ServiceSettings& s) { s.longest_service_wait = std::chrono::minutes(5); });
    JobQueue queue(runner, database_file(), [engine] { return engine; });
    std::vector<Job> seen;
    QObject::connect(&queue, &JobQueue::job_changed, [&](int row) { seen.push_back(queue.jobs()[static_cast<std::size_t>(row)]); });
    queue.load();
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue.is_loaded(); }, 5000));
    queue.add(jobs_named({"a lighthouse"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return all_finished(queue, 1); }, 10000));

    const Job& job = queue.jobs()[0];
    EXPECT_EQ(job.state, c.state) << job.reason;
    EXPECT_EQ(service.request_count(), c.requests);
    if (c.failure) {
        EXPECT_EQ(job.reason, c.failure);
    }
    const auto waiting = std::find_if(seen.begin(), seen.end(),
                                      [](const Job& j) { return j.state == JobState::WaitingForService; });
    if (!c.wait_reason) {
        EXPECT_EQ(waiting, seen.end());
        return;
    }
    ASSERT_NE(waiting, seen.end());
    EXPECT_EQ(waiting->reason, c.wait_reason);
    EXPECT_GT(waiting->until_ms, 0);
    // The wait ends and the job runs again before it is done.
    EXPECT_TRUE(std::any_of(waiting, seen.end(), [](const Job& j) { return j.state == JobState::Running; }));
}

INSTANTIATE_TEST_SUITE_P(Cases, ServiceAnswers, ::testing::ValuesIn(kAnswers),
                         [](const auto& info) { return std::string(info.param.name); });

// A job for a service that may not be used fails at once with the reason; nothing is
// sent to it, and the jobs for other services run.
TEST_F(JobQueueTest, JobForALockedServiceFailsAtOnce) {
    FakeServer openai;
    openai.start();
    ScriptedService pollinations;
    const auto engine = engine_for(pollinations.base_url(), [&](ServiceSettings& s) {
        s.set("OPENAI_BASE_URL", openai.base_url() + "/v1");
        s.values["OPENAI_API_KEY"] = "sk-not-checked";
    });
    JobQueue queue(runner, database_file(), [engine] { return engine; });
    const std::string locked = "DALL-E 3 needs a working OPENAI_API_KEY.";
    queue.set_service_check([&](ServiceId service) { return service == DalleSource::kId ? locked : std::string(); });
    queue.load();
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue.is_loaded(); }, 5000));
    queue.add({job_for("locked", DalleSource::kId), job_for("free", PollinationsSource::kId)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return all_finished(queue, 2); }, 10000));
    EXPECT_EQ(queue.jobs()[0].state, JobState::Failed);
    EXPECT_EQ(queue.jobs()[0].reason, locked);
    EXPECT_EQ(queue.jobs()[0].attempts, 0);
    EXPECT_EQ(queue.jobs()[1].state, JobState::Done) << queue.jobs()[1].reason;
    EXPECT_EQ(openai.request_count(), 0u);
}

// A queued job of several gpt-image images asks once with `n`, as a click does, and
// keeps every image it was sent.
TEST_F(JobQueueTest, GptImageJobAsksOnceForAllItsImages) {
    ScopedEnv env;
    ServiceFakes::clear_keys(env);
    env.set("OPENAI_API_KEY", FakeOpenAI::kKey);
    ServiceFakes fakes;
    fakes.openai.answer_inline_images();
    EngineOptions options;
    options.settings = fakes.settings();
    without_service_waits(options.settings);
    options.settings.set("OPENAI_IMAGE_MODEL", "gpt-image-1");
    options.output_dir = root() / "images";
    std::filesystem::create_directories(options.output_dir);
    const auto engine = std::make_shared<ImageGenerator>(options);
    engine->api_config().initialize_apis();
    JobQueue queue(runner, database_file(), [engine] { return engine; });
    queue.load();
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue.is_loaded(); }, 5000));
    Job job = job_for("a lighthouse at dusk", DalleSource::kId);
    job.options.count = 3;
    queue.add({job});

    ASSERT_TRUE(QTest::qWaitFor([&] { return all_finished(queue, 1); }, 10000));
    EXPECT_EQ(queue.jobs()[0].state, JobState::Done) << queue.jobs()[0].reason;
    EXPECT_EQ(queue.jobs()[0].image_paths.size(), 3u);
    const auto sent = fakes.openai.requests_to("/v1/images/generations");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(sent[0].body).value("n", 0), 3);
}

/** Files larger than `bytes` cannot be written while it lives, as on a full disk. */
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);  // the write fails instead
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { lift(); }
    void lift() {
        if (lifted_) return;
        lifted_ = true;
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit saved_{};
    void (*old_handler_)(int) = nullptr;
    bool lifted_ = false;
};

/** A PNG of noise, which no encoder can make small. */
std::string noise_png(int edge) {
    QImage image(edge, edge, QImage::Format_RGB32);
    std::uint32_t state = 12345;
    for (int y = 0; y < edge; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < edge; ++x) line[x] = (state = state * 1664525u + 1013904223u) | 0xFF000000u;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// The disk fills while the queue runs: the job whose image does not fit fails with the
// system's reason, nothing half-written stays, the queue pauses so the jobs after it
// wait intact, and after Resume and Retry every job has its one image.
TEST_F(JobQueueTest, FullDiskFailsTheJobAndPausesTheQueue) {
    FakeServer fake;
    const std::string big = noise_png(800);
    fake.server().Get(R"(/prompt/.*)", [&](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.path.find("big") != std::string::npos ? big : png_bytes(8, 6), "image/png");
    });
    fake.start();
    const auto engine = engine_for(fake.base_url());
    JobQueue queue(runner, database_file(), [engine] { return engine; });
    QSignalSpy problems(&queue, &JobQueue::problem);
    queue.load();
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue.is_loaded(); }, 5000));
    FileSizeLimit full(1'000'000);
    queue.add(jobs_named({"small before", "big one", "small after"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue.jobs().size() == 3 && job_finished(queue.jobs()[1].state); }, 10000));
    full.lift();

    EXPECT_EQ(queue.jobs()[0].state, JobState::Done);
    const Job& failed = queue.jobs()[1];
    EXPECT_EQ(failed.state, JobState::Failed);
    EXPECT_TRUE(failed.reason.starts_with("Error downloading image: ")) << failed.reason;
    EXPECT_NE(failed.reason.find("File too large"), std::string::npos) << failed.reason;
    EXPECT_EQ(queue.jobs()[2].state, JobState::Waiting);
    EXPECT_TRUE(queue.paused());
    ASSERT_EQ(problems.count(), 1);
    EXPECT_TRUE(problems[0][0].toString().startsWith("The queue is paused: Error downloading image: "));
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(root() / "images"))
        files.push_back(entry.path().filename().string());
    EXPECT_EQ(files.size(), 1u);  // no temporary file left beside it

    const std::int64_t failed_id = failed.id;
    queue.set_paused(false);
    queue.retry(failed_id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return all_finished(queue, 3); }, 10000));
    for (const Job& job : queue.jobs()) {
        EXPECT_EQ(job.state, JobState::Done) << job.reason;
        EXPECT_EQ(job.image_paths.size(), 1u);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root() / "images"), {}), 3);
}

// An images folder that does not exist yet is made, as Generate Image makes it, and
// the job's image goes into it.
TEST_F(JobQueueTest, AMissingImagesFolderIsMade) {
    FakeServer fake;
    fake.server().Get(R"(/prompt/.*)", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(png_bytes(8, 6), "image/png");
    });
    fake.start();
    const std::filesystem::path folder = root() / "not yet" / "images";
    const auto engine = engine_saving_to(fake.base_url(), folder);
    JobQueue queue(runner, database_file(), [engine] { return engine; });
    QSignalSpy problems(&queue, &JobQueue::problem);
    queue.load();
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue.is_loaded(); }, 5000));
    queue.add(jobs_named({"a first image"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return all_finished(queue, 1); }, 10000));

    const Job& job = queue.jobs()[0];
    EXPECT_EQ(job.state, JobState::Done) << job.reason;
    ASSERT_EQ(job.image_paths.size(), 1u);
    EXPECT_EQ(std::filesystem::path(job.image_paths[0]).parent_path(), folder);
    EXPECT_TRUE(std::filesystem::is_regular_file(job.image_paths[0]));
    EXPECT_FALSE(queue.paused());
    EXPECT_EQ(problems.count(), 0);
}

enum class WriteFailure { FolderCannotBeMade, FullDisk, DatabaseHeldElsewhere };

struct WriteFailureCase {
    const char* name;
    WriteFailure failure;
    const char* reason;  ///< in the failed job's reason
    const char* advice;  ///< what the pause says to do
    bool asked;          ///< the service was asked for the failed job's image
};

const WriteFailureCase kWriteFailures[] = {
    {"FolderCannotBeMade", WriteFailure::FolderCannotBeMade, "the folder cannot be made",
     "Choose another images folder in Settings", false},
    {"FullDisk", WriteFailure::FullDisk, "File too large", "Make room on the disk", true},
    {"DatabaseHeldElsewhere", WriteFailure::DatabaseHeldElsewhere, "database is locked",
     "Another program is using the gallery database", true},
};

class QueueWriteFailure : public JobQueueTest, public ::testing::WithParamInterface<WriteFailureCase> {};

// Each way an image cannot be kept fails its job with the reason, pauses the queue with
// its own advice (the jobs after it wait, no file is left), and once it is put right,
// Resume and Retry give every job its one image.
TEST_P(QueueWriteFailure, PausesWithItsAdviceAndResumesOncePutRight) {
    const WriteFailureCase& c = GetParam();
    FakeServer fake;
    const std::string image = c.failure == WriteFailure::FullDisk ? noise_png(800) : png_bytes(8, 6);
    fake.server().Get(R"(/prompt/.*)", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(image, "image/png");
    });
    fake.start();
    // Under a regular file no folder can be made.
    const std::filesystem::path blocker = root() / "blocker";
    const std::filesystem::path folder =
        c.failure == WriteFailure::FolderCannotBeMade ? blocker / "images" : root() / "images";
    if (c.failure == WriteFailure::FolderCannotBeMade) {
        std::ofstream(blocker) << "a file";
    }
    const auto engine = engine_saving_to(fake.base_url(), folder);
    JobQueue queue(runner, database_file(), [engine] { return engine; }, nullptr, std::chrono::milliseconds(50));
    QSignalSpy problems(&queue, &JobQueue::problem);
    queue.load();
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue.is_loaded(); }, 5000));
    queue.set_paused(true);
    queue.add(jobs_named({"first", "second"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue.jobs().size() == 2; }, 5000));

    std::optional<FileSizeLimit> full;
    std::optional<PlainSql> other_program;
    if (c.failure == WriteFailure::FullDisk) full.emplace(1'000'000);
    if (c.failure == WriteFailure::DatabaseHeldElsewhere) {
        other_program.emplace(database_file());
        other_program->rows(QStringLiteral("BEGIN IMMEDIATE"));
    }
    queue.set_paused(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return job_finished(queue.jobs()[0].state); }, 10000));
    if (full) full->lift();
    if (other_program) other_program->rows(QStringLiteral("COMMIT"));

    const Job& failed = queue.jobs()[0];
    EXPECT_EQ(failed.state, JobState::Failed);
    EXPECT_NE(failed.reason.find(c.reason), std::string::npos) << failed.reason;
    EXPECT_EQ(queue.jobs()[1].state, JobState::Waiting);
    EXPECT_TRUE(queue.paused());
    EXPECT_EQ(fake.requests_to("/prompt/first").empty(), !c.asked);
    EXPECT_TRUE(fake.requests_to("/prompt/second").empty());
    QStringList pauses;
    for (const QList<QVariant>& problem : problems)
        if (problem[0].toString().startsWith("The queue is paused: ")) pauses << problem[0].toString();
    ASSERT_EQ(pauses.size(), 1) << problems.count();
    EXPECT_TRUE(pauses[0].contains(QString::fromStdString(failed.reason))) << pauses[0].toStdString();
    EXPECT_TRUE(pauses[0].contains(c.advice)) << pauses[0].toStdString();
    if (std::filesystem::is_directory(folder)) {
        EXPECT_TRUE(std::filesystem::is_empty(folder));
    }

    std::filesystem::remove(blocker);
    queue.set_paused(false);
    queue.retry(failed.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return all_finished(queue, 2); }, 10000));
    for (const Job& job : queue.jobs()) {
        EXPECT_EQ(job.state, JobState::Done) << job.reason;
        EXPECT_EQ(job.image_paths.size(), 1u);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, QueueWriteFailure, ::testing::ValuesIn(kWriteFailures),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zorblax::test
