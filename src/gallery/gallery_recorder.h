#pragma once

#include "gallery/gallery_record.h"

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace zorblax {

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
    /** Waits until everything queued so far has been written or has failed. */
    void wait_idle();

private:
    void run();

    const std::filesystem::path database_;
    const RecordedHandler on_recorded_;
    const FailureHandler on_failure_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<GalleryRecord> queue_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace zorblax
