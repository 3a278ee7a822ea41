#pragma once

#include "gallery/gallery_record.h"
#include "base/worker_queue.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace zorblax {

class GalleryDatabase;

/** Writes saved images into the gallery on its own thread with its own connection,
 *  so recording never delays or fails a save: record() only queues. The handlers run
 *  on the recorder's thread (post them on to the window). A failed write is
 *  reported once; after a write succeeds again, the next failure is reported too. */
class GalleryRecorder {
public:
    using RecordedHandler = std::function<void(const GalleryRecord& record)>;  ///< with its id
    using FailureHandler = std::function<void(const std::string& message)>;

    GalleryRecorder(std::filesystem::path database, RecordedHandler on_recorded, FailureHandler on_failure);
    /** Writes what is still queued, then stops. */
    ~GalleryRecorder();
    GalleryRecorder(const GalleryRecorder&) = delete;
    GalleryRecorder& operator=(const GalleryRecorder&) = delete;

    /** Any thread: queues the record and returns at once. */
    void record(GalleryRecord record);
    /** Any thread: writes the record after what is queued before it and waits for it;
     *  gives it its id. Returns why it could not be written, or an empty string. The
     *  failure handler is not called for it. */
    std::string record_and_wait(GalleryRecord& record);
    /** Waits until everything queued so far has been written or has failed. */
    void wait_idle();

private:
    /** On the recorder's thread: why the record was not written, or empty. */
    std::string write(GalleryRecord& record);
    void fail(const std::string& message);

    const std::filesystem::path database_;
    const RecordedHandler on_recorded_;
    const FailureHandler on_failure_;
    // Used on the recorder's thread only. The connection lives and dies there, as Qt requires.
    std::unique_ptr<GalleryDatabase> db_;
    bool failure_reported_ = false;
    WorkerQueue queue_{{.threads = 1}};  ///< last: its thread ends before the members above go
};

}  // namespace zorblax
