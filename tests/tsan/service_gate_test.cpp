/*
 * Tests how ServiceGate admits requests: places per service, priority, cancelling, and the waits
 * it reports. A test holds a place through the pass that enter() returns, and the place is free
 * again once the pass is released or destroyed. Threads are put in order by the gate's own wait
 * reports instead of sleeps: a waiter that has reported is known to be in line.
 */
#include "services/service_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using namespace zorblax;
using namespace std::chrono_literals;

namespace {

constexpr ServiceId kService{"pollinations"};
constexpr ServiceId kOther{"dalle"};

/** A flag for one waiter and a report that remembers what it was told. */
struct Waiting {
    // Shared by the waiter inside enter() and the test that cancels it.
    std::shared_ptr<CancelFlag> flag = std::make_shared<CancelFlag>();
    std::mutex mutex;
    std::vector<ServiceWait> reports;
    std::promise<void> first;
    // A waiter may report more than once, and setting a promise a second time throws.
    std::once_flag once;

    // The returned callback keeps a pointer to this object, which must therefore outlive the
    // enter() call it is given to.
    ServiceWaitReport report() {
        return [this](const ServiceWait& wait) {
            {
                std::lock_guard lock(mutex);
                reports.push_back(wait);
            }
            std::call_once(once, [this] { first.set_value(); });
        };
    }
    /** Cancels at the first report: what it says is all the test needs. */
    ServiceWaitReport report_then_cancel() {
        return [this](const ServiceWait& wait) {
            {
                std::lock_guard lock(mutex);
                reports.push_back(wait);
            }
            // Cancels after the lock is released. The wait then ends in OperationCancelled, and
            // the tests expect exactly one report.
            flag->cancel();
        };
    }
};

}  // namespace

// However many workers ask at once, a service that takes one request never has two.
TEST(ServiceGate, OneAtATimeNeverLetsTwoIn) {
    ServiceGate gate;
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&] {
            for (int round = 0; round < 5; ++round) {
                // The pass lives until the end of the round, so the place is held during the sleep
                // and the count below.
                auto pass = gate.enter(kService, ServiceLimits{1, 0ms}, GatePriority::Queued, nullptr);
                const int now = ++inside;
                int seen = most.load();
                // Raises the maximum without a lock. A failed exchange reloads seen: with now = 2
                // and another thread having stored 3, seen becomes 3 and the loop ends.
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                std::this_thread::sleep_for(1ms);
                // Counted down while the pass is still held; the next worker let in would
                // otherwise be counted together with this one.
                --inside;
            }
        });
    }
    for (auto& worker : workers) worker.join();
    EXPECT_EQ(most.load(), 1);
    EXPECT_EQ(gate.running(kService), 0);
}

// Two places are two requests at once, and another service is not held up by either.
TEST(ServiceGate, PlacesAreCountedPerService) {
    ServiceGate gate;
    auto first = gate.enter(kService, ServiceLimits{2, 0ms}, GatePriority::Next, nullptr);
    auto second = gate.enter(kService, ServiceLimits{2, 0ms}, GatePriority::Next, nullptr);
    EXPECT_EQ(gate.running(kService), 2);
    auto other = gate.enter(kOther, ServiceLimits{1, 0ms}, GatePriority::Next, nullptr);
    EXPECT_EQ(gate.running(kOther), 1);

    Waiting third;
    // Both places are taken, so this call has to wait, and its first report cancels it.
    EXPECT_THROW(gate.enter(kService, ServiceLimits{2, 0ms}, GatePriority::Next, third.flag,
                            third.report_then_cancel()),
                 OperationCancelled);
    ASSERT_EQ(third.reports.size(), 1u);
    EXPECT_EQ(third.reports[0].service, kService);
    // Nobody knows when a running request will end, so there is no countdown, only the reason.
    EXPECT_EQ(third.reports[0].remaining, std::nullopt);
    EXPECT_EQ(third.reports[0].reason, "2 requests at a time");
    first.release();
    // One of the two passes is left, and the cancelled third request added nothing to the count.
    EXPECT_EQ(gate.running(kService), 1);
}

// What the user asked for goes before queued jobs that were waiting already.
TEST(ServiceGate, NextGoesBeforeQueued) {
    ServiceGate gate;
    auto busy = gate.enter(kService, ServiceLimits{1, 0ms}, GatePriority::Queued, nullptr);
    std::mutex order_mutex;
    std::vector<std::string> order;
    auto run = [&](GatePriority priority, const char* name, Waiting& waiting) {
        return std::async(std::launch::async, [&, priority, name] {
            auto pass = gate.enter(kService, ServiceLimits{1, 0ms}, priority, waiting.flag, waiting.report());
            // The pass is destroyed after this lock, so the name is noted while the place is still
            // held and the list shows the order of entry.
            std::lock_guard lock(order_mutex);
            order.emplace_back(name);
        });
    };
    Waiting queued;
    auto queued_done = run(GatePriority::Queued, "queued", queued);
    // Waits until the queued job is in line, so that the later one really has to overtake it.
    queued.first.get_future().wait();
    Waiting next;
    auto next_done = run(GatePriority::Next, "next", next);
    next.first.get_future().wait();
    busy.release();
    queued_done.get();
    next_done.get();
    EXPECT_EQ(order, (std::vector<std::string>{"next", "queued"}));
}

// A cancelled waiter leaves at once and keeps nobody behind it waiting.
TEST(ServiceGate, CancelledWaiterLeavesTheLine) {
    ServiceGate gate;
    auto busy = gate.enter(kService, ServiceLimits{1, 0ms}, GatePriority::Next, nullptr);
    Waiting first;
    auto cancelled = std::async(std::launch::async, [&] {
        EXPECT_THROW(gate.enter(kService, ServiceLimits{1, 0ms}, GatePriority::Next, first.flag, first.report()),
                     OperationCancelled);
    });
    first.first.get_future().wait();
    Waiting second;
    auto later = std::async(std::launch::async, [&] {
        auto pass = gate.enter(kService, ServiceLimits{1, 0ms}, GatePriority::Queued, second.flag, second.report());
    });
    // Both waiters are now in line behind busy, the one to be cancelled first.
    second.first.get_future().wait();
    first.flag->cancel();
    // Returns while busy still holds the only place, which shows that a cancelled waiter needs no
    // free place to leave.
    cancelled.get();
    busy.release();
    later.get();
    EXPECT_EQ(gate.running(kService), 0);
}

struct WaitCase {
    const char* name;
    std::chrono::milliseconds spacing;
    std::chrono::milliseconds hold_off;  ///< 0: none
    std::chrono::seconds remaining;
    const char* reason;
};

// The later end decides the seconds, and a hold-off decides the reason even when it ends first: 45
// s and 12 s give 45 s with "rate limit".
const WaitCase kWaitCases[] = {
    {"Spacing", 45s, 0ms, 45s, "one start every 45 s"},
    {"HoldOff", 0ms, 12s, 12s, "rate limit"},
    {"LaterOfTheTwo", 45s, 100s, 100s, "rate limit"},
    // A refusal does not read as ordinary spacing when the spacing ends later.
    {"RefusalWithinTheSpacing", 45s, 12s, 45s, "rate limit"},
};

class GateWait : public ::testing::TestWithParam<WaitCase> {};

// The countdown says how long and why, before the first second has gone.
TEST_P(GateWait, ReportsSecondsLeftAndReason) {
    const WaitCase& c = GetParam();
    ServiceGate gate;
    // Entering and releasing at once starts the spacing but leaves the place free, so the next
    // call waits for time alone.
    gate.enter(kService, ServiceLimits{1, c.spacing}, GatePriority::Next, nullptr).release();
    if (c.hold_off.count() > 0) {
        gate.hold_off(kService, std::chrono::steady_clock::now() + c.hold_off, "rate limit");
    }
    Waiting waiting;
    EXPECT_THROW(gate.enter(kService, ServiceLimits{1, c.spacing}, GatePriority::Next, waiting.flag,
                            waiting.report_then_cancel()),
                 OperationCancelled);
    ASSERT_EQ(waiting.reports.size(), 1u);
    // A few milliseconds have passed since the start, so the equality holds only if the rest is
    // rounded up: 44.998 s counts as 45 s.
    EXPECT_EQ(waiting.reports[0].remaining, c.remaining);
    EXPECT_EQ(waiting.reports[0].reason, c.reason);
    EXPECT_EQ(gate.running(kService), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, GateWait, ::testing::ValuesIn(kWaitCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ServiceGate, CancelledBeforeEnteringHoldsNoPlace) {
    ServiceGate gate;
    auto flag = std::make_shared<CancelFlag>();
    flag->cancel();
    // The place is free, yet a flag that is already cancelled must stop the call.
    EXPECT_THROW(gate.enter(kService, ServiceLimits{1, 0ms}, GatePriority::Next, flag), OperationCancelled);
    EXPECT_EQ(gate.running(kService), 0);
    // Without a flag this call could not be cancelled, so it would hang if the one before had kept
    // the place.
    gate.enter(kService, ServiceLimits{1, 0ms}, GatePriority::Next, nullptr);
}
