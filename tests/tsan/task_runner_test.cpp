#include "services/engine_error.h"
#include "net/http.h"
#include "base/task_runner.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zorblax {
namespace {

bool process_until(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

/** Holds a worker until the test lets it go. */
struct Gate {
    std::promise<void> open_promise;
    std::shared_future<void> opened = open_promise.get_future().share();
    void open() { open_promise.set_value(); }
};

/** What a task's `done` saw, by task name. */
struct Seen {
    std::vector<std::string> outcomes;
    bool contains(const std::string& s) const { return std::find(outcomes.begin(), outcomes.end(), s) != outcomes.end(); }
};

// Each way a task can end arrives as one outcome: a value, a typed error (chosen by
// its type), or cancelled, and `done` runs on the runner's thread.
TEST(TaskRunner, OutcomeCarriesValueTypedErrorOrCancelled) {
    TaskRunner runner(nullptr);
    std::vector<std::string> seen;
    const auto main_thread = std::this_thread::get_id();
    runner.run_task([](const TaskContext&) { return 42; },
                    [&](const TaskOutcome<int>& o) {
                        EXPECT_EQ(std::this_thread::get_id(), main_thread);
                        seen.push_back(o.ok() ? "value " + std::to_string(o.value()) : "?");
                    });
    runner.run_task([](const TaskContext&) -> int { throw EngineError("no quota", EngineError::Reason::Quota); },
                    [&](const TaskOutcome<int>& o) {
                        ASSERT_TRUE(o.error());
                        const EngineError* e = o.error()->as<EngineError>();
                        ASSERT_TRUE(e);
                        EXPECT_EQ(e->reason(), EngineError::Reason::Quota);
                        EXPECT_FALSE(o.error()->as<HttpError>());
                        seen.push_back("error " + o.error()->message());
                    });
    runner.run_task([](const TaskContext&) { throw OperationCancelled(); },
                    [&](const TaskOutcome<std::monostate>& o) { seen.push_back(o.cancelled() ? "cancelled" : "?"); });
    ASSERT_TRUE(process_until([&] { return seen.size() == 3; }));
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"cancelled", "error no quota", "value 42"}));
}

// A cancelled operation, or a newer one, drops only that operation's results: the
// background task beside it reports, and the new operation does too.
TEST(TaskRunner, CancellingAnOperationDropsOnlyItsOwnResults) {
    TaskRunner runner(nullptr);
    Gate gate;
    Seen seen;
    const auto held = [opened = gate.opened](const TaskContext& back) {
        opened.wait();
        back([] {});  // a progress post
        return back.cancelled();
    };
    const auto record = [&seen](std::string name) {
        return [&seen, name](const TaskOutcome<bool>& o) { seen.outcomes.push_back(name + (o.value() ? " flagged" : "")); };
    };
    runner.run_task(held, record("check"));
    runner.begin("First");
    const CancelFlagPtr first_flag = runner.cancel_flag();
    runner.run_operation(held, record("first"));
    runner.cancel();
    EXPECT_TRUE(first_flag->cancelled());
    EXPECT_FALSE(runner.busy());

    runner.begin("Second");
    runner.run_operation(held, record("second"));
    runner.begin("Third");  // replaces the second, which is not cancelled but stale
    runner.run_operation(held, record("third"));
    gate.open();
    ASSERT_TRUE(process_until([&] { return seen.outcomes.size() == 2; }));
    QCoreApplication::processEvents();
    std::sort(seen.outcomes.begin(), seen.outcomes.end());
    EXPECT_EQ(seen.outcomes, (std::vector<std::string>{"check", "third"}));
    process_until([] { return !TaskRunner::worker_running(); });
}

// Cancelling a task drops it; stopping it sets its flag but it still reports.
TEST(TaskRunner, CancelDropsStopStillReports) {
    TaskRunner runner(nullptr);
    Gate gate;
    Seen seen;
    const auto held = [opened = gate.opened](const TaskContext& back) {
        opened.wait();
        return back.cancelled();
    };
    const auto cancelled = runner.run_task(held, [&](const TaskOutcome<bool>&) { seen.outcomes.push_back("cancelled"); });
    const auto stopped = runner.run_task(held, [&](const TaskOutcome<bool>& o) {
        seen.outcomes.push_back(o.value() ? "stopped, flag seen" : "stopped, flag unseen");
    });
    runner.cancel_task(cancelled);
    runner.stop_task(stopped);
    EXPECT_FALSE(runner.current(cancelled));
    EXPECT_TRUE(runner.current(stopped));
    gate.open();
    ASSERT_TRUE(process_until([&] { return !seen.outcomes.empty(); }));
    process_until([] { return !TaskRunner::worker_running(); });
    QCoreApplication::processEvents();
    EXPECT_EQ(seen.outcomes, std::vector<std::string>{"stopped, flag seen"});
    EXPECT_FALSE(runner.current(stopped));
}

// The window goes while workers still run: their flags are set, and nothing they
// post afterwards runs; the workers hold nothing of the runner.
TEST(TaskRunner, WorkersOutliveTheirRunnerSafely) {
    auto runner = std::make_unique<TaskRunner>(nullptr);
    Gate gate;
    std::atomic<int> ran{0};
    std::atomic<int> flags_seen{0};
    for (int i = 0; i < 4; ++i) {
        runner->run_task(
            [opened = gate.opened, &flags_seen, &ran](const TaskContext& back) {
                opened.wait();
                if (back.cancelled()) ++flags_seen;
                for (int p = 0; p < 20; ++p) back([&ran] { ++ran; });
                return std::string(1000, 'x');
            },
            [&ran](const TaskOutcome<std::string>&) { ++ran; });
    }
    runner->begin("Operation");
    runner->run_operation([opened = gate.opened](const TaskContext& back) { opened.wait(); return back.cancelled(); },
                          [&ran](const TaskOutcome<bool>&) { ++ran; });
    runner.reset();
    gate.open();
    ASSERT_TRUE(process_until([] { return !TaskRunner::worker_running(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(flags_seen.load(), 4);
}

}  // namespace
}  // namespace zorblax
