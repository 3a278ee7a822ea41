#include "base/worker_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zorblax {
namespace {

/** Jobs that record their names in the order they ran. */
struct Log {
    std::mutex mutex;
    std::vector<std::string> names;
    void add(const std::string& name) {
        std::lock_guard lock(mutex);
        names.push_back(name);
    }
};

// One worker, jobs queued while it is held: they run in the queue's order, the bound
// drops the oldest waiting job (its `dropped` handler says so) and clear() drops the rest.
struct OrderCase {
    const char* name;
    WorkerQueue::Order order;
    std::size_t max_waiting;
    bool clear_after;
    std::vector<std::string> ran;
    std::vector<std::string> dropped;
};

class WorkerQueueOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(WorkerQueueOrder, RunsAndDropsInOrder) {
    const OrderCase& c = GetParam();
    Log ran, dropped;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> holding;
    {
        WorkerQueue queue({.threads = 1, .order = c.order, .max_waiting = c.max_waiting});
        queue.push([&] {
            holding.set_value();
            released.wait();
        });
        holding.get_future().wait();  // the worker holds the first job; the others wait
        for (const char* name : {"a", "b", "c", "d"}) {
            queue.push([&ran, name] { ran.add(name); }, [&dropped, name] { dropped.add(name); });
        }
        if (c.clear_after) queue.clear();
        release.set_value();
        queue.wait_idle();
    }
    EXPECT_EQ(ran.names, c.ran);
    EXPECT_EQ(dropped.names, c.dropped);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WorkerQueueOrder,
    ::testing::Values(OrderCase{"fifo", WorkerQueue::Order::Fifo, 0, false, {"a", "b", "c", "d"}, {}},
                      OrderCase{"newest_first", WorkerQueue::Order::NewestFirst, 0, false, {"d", "c", "b", "a"}, {}},
                      OrderCase{"bounded", WorkerQueue::Order::NewestFirst, 2, false, {"d", "c"}, {"a", "b"}},
                      OrderCase{"cleared", WorkerQueue::Order::Fifo, 0, true, {}, {"a", "b", "c", "d"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Jobs still waiting when the queue goes are run before its workers end; jobs pushed
// from many threads at once all run once.
TEST(WorkerQueue, DestructorRunsWhatWaitsAndManyThreadsPush) {
    std::atomic<int> ran{0};
    {
        WorkerQueue queue({.threads = 3});
        std::vector<std::thread> pushers;
        for (int t = 0; t < 4; ++t) {
            pushers.emplace_back([&queue, &ran] {
                for (int i = 0; i < 100; ++i) queue.push([&ran] { ++ran; });
            });
        }
        for (auto& pusher : pushers) pusher.join();
    }
    EXPECT_EQ(ran.load(), 400);
}

// The caller takes parts too: with every worker held, all parts still run (on the
// caller), and a part never runs twice.
TEST(WorkerQueue, RunPartsFinishesOnTheCallerWhenWorkersAreBusy) {
    WorkerQueue queue({.threads = 2});
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    for (int i = 0; i < 2; ++i) queue.push([released] { released.wait(); });
    std::vector<int> runs(9, 0);
    const auto caller = std::this_thread::get_id();
    bool all_on_caller = true;
    queue.run_parts(9, [&](int part) {
        ++runs[static_cast<std::size_t>(part)];
        if (std::this_thread::get_id() != caller) all_on_caller = false;
    });
    release.set_value();
    EXPECT_EQ(runs, std::vector<int>(9, 1));
    EXPECT_TRUE(all_on_caller);
}

}  // namespace
}  // namespace zorblax
