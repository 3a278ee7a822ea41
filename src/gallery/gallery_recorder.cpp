#include "gallery/gallery_recorder.h"

#include "gallery/gallery_database.h"

namespace zorblax {

GalleryRecorder::GalleryRecorder(std::filesystem::path database, RecordedHandler on_recorded,
                                 FailureHandler on_failure)
    : database_(std::move(database)),
      on_recorded_(std::move(on_recorded)),
      on_failure_(std::move(on_failure)),
      thread_([this] { run(); }) {}

GalleryRecorder::~GalleryRecorder() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void GalleryRecorder::record(GalleryRecord record) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(record));
    }
    wake_.notify_one();
}

void GalleryRecorder::wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void GalleryRecorder::run() {
    // The connection lives and dies on this thread, as Qt requires.
    GalleryDatabase db;
    bool failure_reported = false;
    auto fail = [&](const std::string& message) {
        if (failure_reported) return;
        failure_reported = true;
        if (on_failure_) on_failure_(message);
    };
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) break;  // stopping, and everything is written
        GalleryRecord record = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        lock.unlock();
        // The window's connection has already moved a damaged file aside; this one
        // only opens, and tries again with the next image when it could not.
        if (!db.is_open()) {
            const GalleryOpenResult opened = db.open(database_, /*recover_damaged=*/false);
            if (!opened.usable()) fail("The image was not added to the gallery: " + opened.message);
        }
        if (db.is_open()) {
            try {
                record.id = db.add(record);
                failure_reported = false;
                if (on_recorded_) on_recorded_(record);
                db.checkpoint_if_due();
            } catch (const GalleryError& e) {
                fail(e.what());
            }
        }
        lock.lock();
        busy_ = false;
        if (queue_.empty()) idle_.notify_all();
    }
    idle_.notify_all();
}

}  // namespace zorblax
