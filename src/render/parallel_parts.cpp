#include "render/parallel_parts.h"

#include "base/worker_queue.h"

namespace zorblax {

int parallel_part_count() { return WorkerQueue::core_count(); }

void run_parallel_parts(int parts, const std::function<void(int part)>& work) {
    if (parts <= 1 || parallel_part_count() == 1) {
        for (int part = 0; part < parts; ++part) work(part);
        return;
    }
    // Started once and kept, so the workers' per-thread buffers stay warm from call to call.
    static WorkerQueue crew({.threads = parallel_part_count() - 1});
    crew.run_parts(parts, work);
}

}  // namespace zorblax
