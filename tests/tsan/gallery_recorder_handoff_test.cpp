#include "gallery/gallery_database.h"
#include "gallery/gallery_recorder.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace zorblax {
namespace {

// Several threads queue images at once while the recorder writes them on its own
// thread; every one arrives, and the handler sees each with its own id.
TEST(GalleryRecorderHandoff, ManyThreadsQueueAtOnce) {
    QTemporaryDir dir;
    const std::filesystem::path file = dir.path().toStdString() + "/gallery.db";
    std::atomic<int> recorded{0};
    std::atomic<std::int64_t> last_id{0};
    {
        GalleryRecorder recorder(file, [&](const GalleryRecord& r) {
            ++recorded;
            last_id = std::max<std::int64_t>(last_id.load(), r.id);
        }, [](const std::string& message) { ADD_FAILURE() << message; });
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&recorder, t] {
                for (int i = 0; i < 50; ++i) {
                    GalleryRecord r;
                    r.prompt = "thread " + std::to_string(t);
                    r.path = "/nowhere/" + std::to_string(t) + "-" + std::to_string(i);
                    recorder.record(std::move(r));
                }
            });
        }
        for (auto& thread : threads) thread.join();
        recorder.wait_idle();
        EXPECT_EQ(recorded.load(), 200);
    }
    GalleryDatabase db;
    ASSERT_TRUE(db.open(file).usable());
    EXPECT_EQ(db.count(), 200);
    EXPECT_EQ(last_id.load(), 200);
}

}  // namespace
}  // namespace zorblax
