#include "jobs/job_queue.h"
#include "jobs/job_store.h"

#include "gallery/gallery_fixture.h"
#include "support/core/fake_server.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <mutex>

namespace zorblax::test {
namespace {

std::vector<Job> jobs_named(const std::vector<std::string>& prompts) {
    std::vector<Job> jobs;
    for (const std::string& prompt : prompts) {
        Job job;
        job.prompt = prompt;
        jobs.push_back(job);
    }
    return jobs;
}

class JobStoreTest : public GalleryTestBase {};

// Jobs come back in order with all they carry, ids and positions given.
TEST_F(JobStoreTest, KeepsJobsWithTheirOptions) {
    JobStore store;
    ASSERT_EQ(store.open(database_file()).state, GalleryOpenResult::State::Ready);
    std::vector<Job> jobs = jobs_named({"a cell", "a leaf"});
    jobs[0].service = *service_from_key("dalle");
    jobs[0].options.shape = ImageShape::Custom;
    jobs[0].options.custom_width = 640;
    jobs[0].options.custom_height = 480;
    jobs[0].options.seed = 4000000000u;
    jobs[0].options.negative_prompt = "blur, \"noise\"";
    jobs[0].options.quality = "high";
    jobs[0].options.transparent = true;
    jobs[0].options.count = 3;
    jobs[0].domain = "Biology";
    jobs[0].style = "Watercolor";
    jobs[0].format = "jpg";
    store.add(jobs);
    EXPECT_GT(jobs[0].id, 0);
    EXPECT_LT(jobs[0].position, jobs[1].position);

    JobStore again;
    ASSERT_TRUE(again.open(database_file()).usable());
    EXPECT_EQ(again.load(), jobs);
}

// Jobs kept by an earlier version hold the shape as its place in the Size list: they
// read as they were, and are rewritten once in the named form the settings use too.
TEST_F(JobStoreTest, EarlierOptionsAreReadAndRewrittenOnce) {
    {
        JobStore store;
        ASSERT_TRUE(store.open(database_file()).usable());
        std::vector<Job> jobs = jobs_named({"a fern", "a moth"});
        store.add(jobs);
    }
    const QString earlier = QStringLiteral(
        R"({"shape":2,"width":1024,"height":1024,"negative_prompt":"fog","quality":"hd","transparent":false,)"
        R"("count":2,"seed":null})");
    {
        PlainSql sql(database_file());
        sql.rows("UPDATE jobs SET options = ? WHERE prompt = 'a fern'", {earlier});
    }
    ImageOptions expected;
    expected.shape = ImageShape::Portrait9x16;
    expected.negative_prompt = "fog";
    expected.quality = "hd";
    expected.count = 2;

    JobStore store;
    ASSERT_TRUE(store.open(database_file()).usable());
    const std::vector<Job> loaded = store.load();
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].options, expected);
    EXPECT_EQ(loaded[1].options, ImageOptions{});
    PlainSql sql(database_file());
    const auto rows = sql.rows("SELECT options FROM jobs ORDER BY position");
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& row : rows) {
        EXPECT_EQ(row[0].toString().contains("\"shape\""), false) << row[0].toString().toStdString();
    }
    EXPECT_TRUE(rows[0][0].toString().contains(R"("size":"9:16")")) << rows[0][0].toString().toStdString();
    EXPECT_EQ(options_from_text(rows[0][0].toString().toStdString()), expected);
}

// A job running when the app stopped waits again; finished ones stay as they were.
TEST_F(JobStoreTest, RunningJobsWaitAgainAfterARestart) {
    JobStore store;
    ASSERT_TRUE(store.open(database_file()).usable());
    std::vector<Job> jobs = jobs_named({"running", "waiting for service", "failed", "cancelled"});
    store.add(jobs);
    jobs[0].state = JobState::Running;
    jobs[0].attempts = 1;
    jobs[1].state = JobState::WaitingForService;
    jobs[1].until_ms = 99;
    jobs[1].reason = "Queue full";
    jobs[2].state = JobState::Failed;
    jobs[2].reason = "Invalid prompt";
    jobs[3].state = JobState::Cancelled;
    for (const Job& job : jobs) store.save_state(job);

    // A second copy that does not run the queue sees it as it is.
    EXPECT_EQ(store.load(/*recover=*/false)[0].state, JobState::Running);

    const std::vector<Job> loaded = store.load();
    ASSERT_EQ(loaded.size(), 4u);
    EXPECT_EQ(loaded[0].state, JobState::Waiting);
    EXPECT_EQ(loaded[0].attempts, 1);
    EXPECT_EQ(loaded[1].state, JobState::Waiting);
    EXPECT_EQ(loaded[1].reason, "");
    EXPECT_EQ(loaded[2].state, JobState::Failed);
    EXPECT_EQ(loaded[2].reason, "Invalid prompt");
    EXPECT_EQ(loaded[3].state, JobState::Cancelled);
}

// A job's image and its progress are one write: the record is in the gallery exactly
// when the job counts it, and the last image makes the job done.
TEST_F(JobStoreTest, ImageAndProgressAreOneWrite) {
    JobStore store;
    ASSERT_TRUE(store.open(database_file()).usable());
    std::vector<Job> jobs = jobs_named({"two images", "cancelled meanwhile"});
    jobs[0].options.count = 2;
    store.add(jobs);
    jobs[0].state = JobState::Running;
    store.save_state(jobs[0]);

    const GalleryRecord first = store.record_image(jobs[0].id, sample_record("/images/one.png"), false);
    EXPECT_GT(first.id, 0);
    EXPECT_EQ(store.find(jobs[0].id)->state, JobState::Running);
    store.record_image(jobs[0].id, sample_record("/images/two.png"), true);
    const Job done = *store.find(jobs[0].id);
    EXPECT_EQ(done.state, JobState::Done);
    EXPECT_EQ(done.image_paths, (std::vector<std::string>{"/images/one.png", "/images/two.png"}));

    // Cancelled while its image was on the way: the image is kept, the job stays cancelled.
    jobs[1].state = JobState::Cancelled;
    store.save_state(jobs[1]);
    store.record_image(jobs[1].id, sample_record("/images/late.png"), true);
    EXPECT_EQ(store.find(jobs[1].id)->state, JobState::Cancelled);

    PlainSql sql(database_file());
    EXPECT_EQ(sql.value("SELECT count(*) FROM images").toInt(), 3);
}

// Moved and removed jobs stay so after a restart.
TEST_F(JobStoreTest, KeepsOrderAndRemovals) {
    JobStore store;
    ASSERT_TRUE(store.open(database_file()).usable());
    std::vector<Job> jobs = jobs_named({"a", "b", "c"});
    store.add(jobs);
    store.set_positions({{jobs[0].id, jobs[2].position}, {jobs[2].id, jobs[0].position}});
    store.remove({jobs[1].id});
    std::vector<std::string> order;
    for (const Job& job : store.load()) order.push_back(job.prompt);
    EXPECT_EQ(order, (std::vector<std::string>{"c", "a"}));
}

// A gallery that cannot be written keeps nothing and says so.
TEST_F(JobStoreTest, ReadOnlyGalleryRefusesNewJobs) {
    {
        JobStore first;
        ASSERT_TRUE(first.open(database_file()).usable());
    }
    std::filesystem::permissions(database_file(), std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
    JobStore store;
    EXPECT_EQ(store.open(database_file()).state, GalleryOpenResult::State::ReadOnly);
    std::vector<Job> jobs = jobs_named({"a"});
    EXPECT_THROW(store.add(jobs), GalleryError);
    std::filesystem::permissions(database_file(), std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
}

// One copy of the app runs the queue; a second one is told so and runs nothing. The
// lock goes with the process, however it ends.
TEST_F(JobStoreTest, OneCopyRunsTheQueue) {
    std::filesystem::create_directories(database_file().parent_path());
    auto first = std::make_unique<QueueOwnership>(database_file());
    EXPECT_TRUE(first->owned());
    EXPECT_FALSE(QueueOwnership(database_file()).owned());
    first.reset();
    EXPECT_TRUE(QueueOwnership(database_file()).owned());
}

/** Pollinations that can hold the requests for one prompt until released. */
class HoldingPollinations {
public:
    HoldingPollinations() {
        server_.server().Get(R"(/prompt/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            std::unique_lock lock(mutex_);
            if (!held_.empty() && req.path.find(held_) != std::string::npos) {
                ++holding_;
                released_.wait(lock, [&] { return held_.empty() || stopping_; });
            }
            lock.unlock();
            res.set_content(png_bytes(8, 6), "image/png");
        });
        server_.start();
    }
    ~HoldingPollinations() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        released_.notify_all();
        server_.stop();
    }
    void hold(const std::string& prompt) {
        std::lock_guard lock(mutex_);
        held_ = prompt;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            held_.clear();
        }
        released_.notify_all();
    }
    int holding() {
        std::lock_guard lock(mutex_);
        return holding_;
    }
    std::string base_url() const { return server_.base_url(); }

private:
    FakeServer server_;
    std::mutex mutex_;
    std::condition_variable released_;
    std::string held_;
    int holding_ = 0;
    bool stopping_ = false;
};

// A queue of five, killed while its third job runs, makes exactly five images in all
// after a restart: the two done are not made again, the third is run again.
TEST_F(JobStoreTest, KilledQueueResumesToExactlyFiveImages) {
    const std::filesystem::path images = root() / "images";
    std::filesystem::create_directories(images);
    {
        JobStore store;
        ASSERT_TRUE(store.open(database_file()).usable());
        std::vector<Job> jobs = jobs_named({"job one", "job two", "job three", "job four", "job five"});
        store.add(jobs);
    }
    HoldingPollinations fake;
    fake.hold("job three");
    const QStringList arguments{QString::fromStdString(database_file().string()),
                                QString::fromStdString(fake.base_url()), QString::fromStdString(images.string())};
    QProcess first;
    first.start(QUEUE_RUNNER, arguments);
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake.holding() > 0; }, 30000)) << first.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
    ASSERT_TRUE(first.waitForFinished());

    {
        PlainSql sql(database_file());
        EXPECT_EQ(sql.value("SELECT count(*) FROM images").toInt(), 2);
        EXPECT_EQ(sql.value("SELECT count(*) FROM jobs WHERE state = 'done'").toInt(), 2);
        EXPECT_EQ(sql.value("SELECT state FROM jobs WHERE prompt = 'job three'").toString(), "running");
    }
    fake.release();

    QProcess second;
    second.start(QUEUE_RUNNER, arguments);
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();

    PlainSql sql(database_file());
    EXPECT_EQ(sql.value("SELECT count(*) FROM images").toInt(), 5);
    EXPECT_EQ(sql.value("SELECT count(*) FROM jobs WHERE state = 'done'").toInt(), 5);
    for (const auto& row : sql.rows("SELECT images FROM jobs"))
        EXPECT_EQ(row[0].toString().count(QStringLiteral(".png")), 1) << row[0].toString().toStdString();
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(images)) files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 5u);
}

}  // namespace
}  // namespace zorblax::test
