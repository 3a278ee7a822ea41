#include "jobs/job_queue.h"
#include "jobs/job_store.h"

#include "gallery/gallery_fixture.h"
#include "services/image_generator.h"
#include "support/core/fake_server.h"
#include "support/core/service_fakes.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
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
    std::shared_ptr<ImageGenerator> engine_for(const std::string& url) {
        EngineOptions options;
        options.settings = ServiceSettings{};
        options.settings.pollinations_base_url = url;
        options.settings.pollinations_timeout = std::chrono::seconds(5);
        zorblax::test::without_service_waits(options.settings);
        options.output_dir = root() / "images";
        std::filesystem::create_directories(options.output_dir);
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

}  // namespace
}  // namespace zorblax::test
