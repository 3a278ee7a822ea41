#include "jobs/job_store_thread.h"

namespace zorblax {

JobStoreThread::JobStoreThread(std::filesystem::path database, std::chrono::milliseconds busy_timeout)
    : database_(std::move(database)), busy_timeout_(busy_timeout) {}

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
            store_->open(database_, busy_timeout_);
        }
        work(*store_);
    });
}

}  // namespace zorblax
