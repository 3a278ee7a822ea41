/*
 * Worker threads loop in serve(), each taking one job at a time from a shared deque under `mutex_`
 * and running it with the mutex released. Jobs and `dropped` handlers run outside that mutex, so
 * they can push to the queue again without deadlock. run_parts() is built on push(), but counts
 * its parts in a block of its own, so its caller waits for those parts and not for the whole
 * queue.
 */
#include "base/worker_queue.h"

#include "base/processor_count.h"

#include <algorithm>
#include <memory>

namespace zorblax {

WorkerQueue::WorkerQueue(Options options) : options_(options) {
    const int count = std::max(1, options_.threads);
    threads_.reserve(static_cast<std::size_t>(count));
    // A thread may enter serve() while this loop still adds others. That works because `threads_`
    // is the last member declared, so the mutex, conditions and deque serve() uses exist already.
    for (int i = 0; i < count; ++i) threads_.emplace_back([this] { serve(); });
}

WorkerQueue::~WorkerQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void WorkerQueue::push(std::function<void()> job, std::function<void()> dropped) {
    std::function<void()> dropped_now;
    {
        std::lock_guard lock(mutex_);
        waiting_.push_back({std::move(job), std::move(dropped)});
        // The new job is in the deque before the check, so the front one goes: with a bound of 2,
        // a third waiting job pushes out the first. This holds for NewestFirst too.
        if (options_.max_waiting > 0 && waiting_.size() > options_.max_waiting) {
            dropped_now = std::move(waiting_.front().dropped);
            waiting_.pop_front();
        }
    }
    wake_.notify_one();
    if (dropped_now) dropped_now();
}

void WorkerQueue::clear() {
    std::deque<Job> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(waiting_);
        // With no job running, no worker will come by to report idleness, so emptying the deque
        // has to wake wait_idle() here.
        if (running_ == 0) idle_.notify_all();
    }
    for (Job& job : dropped) {
        if (job.dropped) job.dropped();
    }
}

void WorkerQueue::wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return waiting_.empty() && running_ == 0; });
}

void WorkerQueue::serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        if (waiting_.empty()) return;  // stopping, and everything has run
        Job job;
        if (options_.order == Order::NewestFirst) {
            job = std::move(waiting_.back());
            waiting_.pop_back();
        } else {
            job = std::move(waiting_.front());
            waiting_.pop_front();
        }
        ++running_;
        lock.unlock();
        job.run();
        job = {};  // what the job holds goes on this thread, before it counts as done
        lock.lock();
        --running_;
        if (running_ == 0 && waiting_.empty()) idle_.notify_all();
    }
}

void WorkerQueue::run_parts(int parts, const std::function<void(int part)>& work) {
    // Shared with the workers' jobs: a job that starts after every part was taken
    // finds nothing left and ends without touching `work`.
    struct Call {
        std::mutex mutex;
        std::condition_variable done;
        const std::function<void(int)>* work = nullptr;
        int parts = 0;
        int next = 0;
        // Counts parts not yet returned, while `next` counts parts handed out; the two differ
        // while a part runs.
        int unfinished = 0;

        /** Runs one part not yet taken; false when none is left. */
        bool take_and_run() {
            const std::function<void(int)>* run = nullptr;
            int part = 0;
            {
                std::lock_guard lock(mutex);
                if (next >= parts) return false;
                run = work;
                part = next++;
            }
            (*run)(part);
            bool last = false;
            {
                std::lock_guard lock(mutex);
                last = --unfinished == 0;
            }
            // Notifying after the unlock is fine even if the caller has already returned, since
            // the shared pointer keeps `done` alive.
            if (last) done.notify_all();
            return true;
        }
    };
    if (parts <= 0) return;
    auto call = std::make_shared<Call>();
    call->work = &work;
    call->parts = parts;
    call->unfinished = parts;
    // The caller is one of the runners: 4 parts on 8 threads push 3 helpers, and a single part
    // pushes none.
    const int helpers = std::min(parts - 1, static_cast<int>(threads_.size()));
    for (int i = 0; i < helpers; ++i) {
        push([call] {
            while (call->take_and_run()) {
            }
        });
    }
    while (call->take_and_run()) {
    }
    // The loop above ends when every part is taken, though helpers may still be running theirs.
    // Returning earlier would leave them with a dangling `work`.
    std::unique_lock lock(call->mutex);
    call->done.wait(lock, [&] { return call->unfinished == 0; });
}

int WorkerQueue::core_count() {
    static const int count = usable_processor_count();
    return count;
}

}  // namespace zorblax
