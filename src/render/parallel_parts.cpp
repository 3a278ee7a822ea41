#include "render/parallel_parts.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace zorblax {

namespace {

/** Helper threads that wait for the parts of one call at a time. */
class PartCrew {
public:
    explicit PartCrew(int helpers) {
        for (int i = 0; i < helpers; ++i) threads_.emplace_back([this] { serve(); });
    }

    ~PartCrew() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }

    PartCrew(const PartCrew&) = delete;
    PartCrew& operator=(const PartCrew&) = delete;

    void run(int parts, const std::function<void(int)>& work) {
        std::lock_guard call(call_mutex_);  // one call at a time
        {
            std::lock_guard lock(mutex_);
            work_ = &work;
            parts_ = parts;
            next_ = 0;
            unfinished_ = parts;
        }
        wake_.notify_all();
        // The caller takes parts too, so the call never waits on a busy helper
        // for work it could do itself.
        while (take_and_run()) {
        }
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return unfinished_ == 0; });
        work_ = nullptr;
    }

private:
    /** Runs one part not yet taken; false when none is left. */
    bool take_and_run() {
        const std::function<void(int)>* work = nullptr;
        int part = 0;
        {
            std::lock_guard lock(mutex_);
            if (work_ == nullptr || next_ >= parts_) return false;
            work = work_;
            part = next_++;
        }
        (*work)(part);
        bool last = false;
        {
            std::lock_guard lock(mutex_);
            last = --unfinished_ == 0;
        }
        if (last) done_.notify_all();
        return true;
    }

    void serve() {
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || (work_ != nullptr && next_ < parts_); });
                if (stopping_) return;
            }
            while (take_and_run()) {
            }
        }
    }

    std::mutex call_mutex_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void(int)>* work_ = nullptr;
    int parts_ = 0;
    int next_ = 0;
    int unfinished_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace

int parallel_part_count() {
    static const int count = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    return count;
}

void run_parallel_parts(int parts, const std::function<void(int part)>& work) {
    if (parts <= 1 || parallel_part_count() == 1) {
        for (int part = 0; part < parts; ++part) work(part);
        return;
    }
    static PartCrew crew(parallel_part_count() - 1);
    crew.run(parts, work);
}

}  // namespace zorblax
