/*
 * Runs work on one JobStore as closures on a worker queue, so the store is opened by the first
 * posted work and dropped on that same thread.
 */
#include "jobs/job_store_thread.h"

namespace zorblax {

JobStoreThread::JobStoreThread(std::filesystem::path database) : database_(std::move(database)) {}

JobStoreThread::~JobStoreThread() {
    queue_.push([this] { store_.reset(); });
}

void JobStoreThread::close() {
    std::promise<void> closed;
    std::future<void> done = closed.get_future();
    queue_.push([this, &closed] {
        store_.reset();
        closed_ = true;
        closed.set_value();
    });
    // The closure refers to the local `closed`, so close() must not return earlier.
    done.wait();
}

void JobStoreThread::post(std::function<void(JobStore&)> work) {
    queue_.push([this, work = std::move(work)] {
        if (closed_) return;
        if (!store_) {
            store_ = std::make_unique<JobStore>();
            store_->open(database_);
        }
        work(*store_);
    });
}

}  // namespace zorblax
