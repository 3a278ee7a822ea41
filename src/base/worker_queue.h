#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zorblax {

/** A fixed set of worker threads that run queued jobs. Jobs wait in order of arrival,
 *  or newest first; a bound on waiting jobs drops the oldest. A job that is dropped
 *  (by the bound or by clear()) has its `dropped` handler called instead, on the thread
 *  that dropped it. The destructor runs what still waits, then joins the workers. */
class WorkerQueue {
public:
    enum class Order { Fifo, NewestFirst };
    struct Options {
        int threads = 1;
        Order order = Order::Fifo;
        std::size_t max_waiting = 0;  ///< 0: no bound
    };

    explicit WorkerQueue(Options options);
    ~WorkerQueue();
    WorkerQueue(const WorkerQueue&) = delete;
    WorkerQueue& operator=(const WorkerQueue&) = delete;

    /** Any thread: queues the job and returns at once. */
    void push(std::function<void()> job, std::function<void()> dropped = {});
    /** Drops every job that has not started. */
    void clear();
    /** Waits until nothing waits and no job runs. */
    void wait_idle();

    /** Runs `work(0)` .. `work(parts - 1)` and returns when all have finished. The
     *  calling thread takes parts too, so the call never waits on a busy worker for a
     *  part it could do itself; the workers take the others. `work` must not call
     *  run_parts on the same queue. */
    void run_parts(int parts, const std::function<void(int part)>& work);

    /** The processors this process may use (usable_processor_count() at the first
     *  call): pools are sized by it, never by the machine's count. */
    static int core_count();

private:
    struct Job {
        std::function<void()> run;
        std::function<void()> dropped;
    };
    void serve();

    const Options options_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Job> waiting_;
    int running_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace zorblax
