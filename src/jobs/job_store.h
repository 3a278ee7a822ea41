#pragma once

#include "gallery/gallery_database.h"
#include "gallery/gallery_record.h"
#include "jobs/job.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zorblax {

/** The queue as the gallery database keeps it, so that closing the app, a crash or a
 *  kill loses nothing. A saved image's gallery record and the job's progress are
 *  written in one transaction: a job never counts an image it has not recorded, nor
 *  records one it does not count. Like its connection, a store belongs to the thread
 *  that opened it. Throws GalleryError (a finished sentence) when a write fails. */
class JobStore {
public:
    /** `busy_timeout`: how long a write waits for another connection holding the file. */
    GalleryOpenResult open(const std::filesystem::path& database,
                           std::chrono::milliseconds busy_timeout = std::chrono::seconds(5));
    bool is_open() const { return db_.is_open() && !db_.read_only(); }
    /** How the last open() went. */
    const GalleryOpenResult& open_result() const { return open_result_; }

    /** Every job in the queue's order. With `recover` (the copy that runs the queue,
     *  at its start), a job that was running when the app stopped waits again (its
     *  attempt did not finish), as does one waiting for its service. */
    std::vector<Job> load(bool recover = true);
    /** Appends the jobs in one transaction, giving each its id and position. */
    void add(std::vector<Job>& jobs);
    /** Keeps the job's state, attempts, times and reason. */
    void save_state(const Job& job);
    /** Records a saved image of the job in the gallery and adds it to the job's images;
     *  when `last`, the job is done, unless it was cancelled or removed meanwhile.
     *  Gives the record with its id. */
    GalleryRecord record_image(std::int64_t job_id, GalleryRecord record, bool last);
    void remove(const std::vector<std::int64_t>& ids);
    /** Gives the jobs these positions (a move within the queue). */
    void set_positions(const std::vector<std::pair<std::int64_t, std::int64_t>>& id_positions);
    /** A job as stored, or nothing. */
    std::optional<Job> find(std::int64_t id);

private:
    template <class Work>
    void in_transaction(const char* what, Work work);
    /** Rewrites the options of jobs kept in an earlier form in today's one. */
    void migrate_options();

    GalleryDatabase db_;
    GalleryOpenResult open_result_;
};

/** Only one copy of the app runs the queue: the one holding this lock (a lock on a
 *  file beside the database, which the system drops when the process ends, however
 *  it ends). Another copy shows the queue but leaves its jobs alone. */
class QueueOwnership {
public:
    explicit QueueOwnership(const std::filesystem::path& database);
    ~QueueOwnership();
    QueueOwnership(const QueueOwnership&) = delete;
    QueueOwnership& operator=(const QueueOwnership&) = delete;

    bool owned() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace zorblax
