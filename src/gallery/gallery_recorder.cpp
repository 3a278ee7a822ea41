#include "gallery/gallery_recorder.h"

#include "gallery/gallery_database.h"

#include <future>

namespace zorblax {

GalleryRecorder::GalleryRecorder(std::filesystem::path database, RecordedHandler on_recorded,
                                 FailureHandler on_failure)
    : database_(std::move(database)), on_recorded_(std::move(on_recorded)), on_failure_(std::move(on_failure)) {}

GalleryRecorder::~GalleryRecorder() {
    // Queued last, so it runs after every record still waiting; the queue's destructor
    // then waits for it.
    queue_.push([this] { db_.reset(); });
}

void GalleryRecorder::record(GalleryRecord record) {
    queue_.push([this, record = std::move(record)]() mutable {
        if (std::string problem = write(record); !problem.empty()) fail(problem);
    });
}

std::string GalleryRecorder::record_and_wait(GalleryRecord& record) {
    std::promise<std::string> written;
    queue_.push([&] { written.set_value(write(record)); },
                [&] { written.set_value("The image was not added to the gallery: it has closed"); });
    return written.get_future().get();
}

void GalleryRecorder::wait_idle() { queue_.wait_idle(); }

void GalleryRecorder::fail(const std::string& message) {
    if (failure_reported_) return;
    failure_reported_ = true;
    if (on_failure_) on_failure_(message);
}

std::string GalleryRecorder::write(GalleryRecord& record) {
    if (!db_) db_ = std::make_unique<GalleryDatabase>();
    // The window's connection has already moved a damaged file aside; this one
    // only opens, and tries again with the next image when it could not.
    std::string problem;
    if (!db_->is_open()) {
        const GalleryOpenResult opened = db_->open(database_, /*recover_damaged=*/false);
        if (!opened.usable()) problem = "The image was not added to the gallery: " + opened.message;
    }
    if (!db_->is_open()) return problem.empty() ? "The image was not added to the gallery" : problem;
    try {
        record.id = db_->add(record);
        failure_reported_ = false;
        if (on_recorded_) on_recorded_(record);
        db_->checkpoint_if_due();
    } catch (const GalleryError& e) {
        return e.what();
    }
    return {};
}

}  // namespace zorblax
