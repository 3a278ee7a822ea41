#pragma once

#include "base/worker_queue.h"
#include "jobs/job_store.h"

#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <memory>

namespace zorblax {

/** The one thread that writes the queue: its JobStore (and so its connection) lives
 *  there, so the window never waits for the database and writes never race. Shared
 *  by the queue and the workers running jobs; the last holder closes it. */
class JobStoreThread {
public:
    explicit JobStoreThread(std::filesystem::path database,
                            std::chrono::milliseconds busy_timeout = std::chrono::seconds(5));
    /** Runs what is still queued, then closes the connection on its own thread. */
    ~JobStoreThread();
    /** Runs what is queued, closes the connection and waits until it is closed; work
     *  posted after is dropped (a call() then throws). The owner calls this while Qt
     *  is still up, since a worker may hold the last reference until after main(). */
    void close();
    JobStoreThread(const JobStoreThread&) = delete;
    JobStoreThread& operator=(const JobStoreThread&) = delete;

    /** Queues `work`; returns at once. */
    void post(std::function<void(JobStore&)> work);
    /** Runs `work` there and waits for its result; rethrows what it threw. */
    template <class Work>
    auto call(Work work) -> decltype(work(std::declval<JobStore&>())) {
        using Result = decltype(work(std::declval<JobStore&>()));
        auto promise = std::make_shared<std::promise<Result>>();
        std::future<Result> future = promise->get_future();
        post([promise, work = std::move(work)](JobStore& store) mutable {
            try {
                if constexpr (std::is_void_v<Result>) {
                    work(store);
                    promise->set_value();
                } else {
                    promise->set_value(work(store));
                }
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        });
        return future.get();
    }

private:
    const std::filesystem::path database_;
    const std::chrono::milliseconds busy_timeout_;
    std::unique_ptr<JobStore> store_;  ///< made and dropped on the thread
    bool closed_ = false;               ///< on the thread: close() has run
    WorkerQueue queue_{{.threads = 1}};  ///< last: its thread ends before the members above go
};

}  // namespace zorblax
