#pragma once

#include "base/task_runner.h"
#include "gallery/gallery_record.h"
#include "jobs/job.h"
#include "jobs/prompt_import.h"
#include "services/service_wait.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <memory>
#include <vector>

namespace zorblax {

class ImageGenerator;
class JobStoreThread;
class QueueOwnership;

/** The queue of prompts on the window's thread: the jobs in order, kept in the gallery
 *  database, and run on the task runner beside each other across services but never
 *  more at once on one service than its limits allow (service_limits). Their requests
 *  pass the engine's ServiceGate behind Generate Image and the Zorblax run, and a
 *  job's waits there show as WaitingForService. Each image a job makes is saved,
 *  given its metadata and recorded in the gallery as a Generate Image result is, its
 *  record and the job's progress in one transaction.
 *
 *  Only the copy of the app that owns the queue (QueueOwnership) runs it; another copy
 *  shows the jobs as they were when it started and changes nothing. */
class JobQueue : public QObject {
    Q_OBJECT
public:
    using EngineSource = std::function<std::shared_ptr<ImageGenerator>()>;
    /** Why the service may not be used now (no key, or its key was refused), in the
     *  words Generate Image would use; empty when it may. */
    using ServiceCheck = std::function<std::string(ServiceId)>;

    /** `busy_timeout`: how long a write of the queue waits for another program holding
     *  the gallery database before the job fails. */
    JobQueue(TaskRunner& runner, std::filesystem::path database, EngineSource engine, QObject* parent = nullptr,
             std::chrono::milliseconds busy_timeout = std::chrono::seconds(5));
    ~JobQueue() override;

    /** Opens the queue and reads its jobs in the background; loaded() follows. */
    void load();
    bool is_loaded() const { return loaded_; }
    /** False when another copy of the app runs the queue. */
    bool runs_jobs() const { return owner_ != nullptr; }
    /** Asked before each job starts: a job for a service that may not be used fails at
     *  once with the reason, and nothing is sent. */
    void set_service_check(ServiceCheck check) { check_ = std::move(check); }
    /** Starts the jobs that may start: after the engine is ready or has changed. */
    void run_waiting();

    const std::vector<Job>& jobs() const { return jobs_; }
    /** The job's row, or -1. */
    int row_of(std::int64_t id) const;

    /** Appends the jobs (kept first, then run). */
    void add(std::vector<Job> jobs);
    /** Reads an import file in the background, appends what it gives and reports. */
    void import_file(const std::filesystem::path& file, const Job& defaults);

    void cancel(std::int64_t id);
    /** A failed or cancelled job waits again, keeping the images it made. */
    void retry(std::int64_t id);
    void remove(std::int64_t id);
    /** Moves the job one place up (-1) or down (+1). */
    void move(std::int64_t id, int step);
    void clear_finished();
    /** A paused queue starts no job; running ones finish. The queue pauses itself when
     *  the images folder cannot be used or an image cannot be written or recorded (a
     *  full disk, a database held elsewhere): the jobs after it wait, and problem()
     *  says what to do before Resume. */
    void set_paused(bool paused);
    bool paused() const { return paused_; }

signals:
    void loaded();
    /** The list changed as a whole (rows added, removed or moved). */
    void jobs_reset();
    void job_changed(int row);
    /** A job's image was saved and recorded. */
    void image_recorded(const GalleryRecord& record);
    void import_finished(const PromptImport& result);
    /** A write to the queue failed; the text is a finished sentence. */
    void problem(const QString& message);
    void paused_changed(bool paused);

private:
    struct Outcome {
        std::vector<std::string> image_paths;
    };

    void start_ready_jobs();
    void start_job(Job& job, const std::shared_ptr<ImageGenerator>& engine);
    /** The job's request waits for its service (or the wait is over: empty reason). */
    void on_service_wait(std::int64_t id, const ServiceWait& wait);
    void finish_job(std::int64_t id, const TaskOutcome<Outcome>& outcome);
    void on_image_recorded(std::int64_t id, const GalleryRecord& record);
    void save_state(const Job& job);
    void reindex();
    void insert_in_order(std::vector<Job> jobs);
    void changed(std::int64_t id);
    Job* find(std::int64_t id);
    /** Posts a write to the store; a failure comes back as problem(). */
    void write(std::function<void(class JobStore&)> work);

    TaskRunner& runner_;
    const std::filesystem::path database_;
    EngineSource engine_;
    ServiceCheck check_;
    std::shared_ptr<JobStoreThread> store_;
    std::unique_ptr<QueueOwnership> owner_;
    std::shared_ptr<UiPost> post_;
    std::vector<Job> jobs_;
    std::map<std::int64_t, int> rows_;
    struct Running {
        TaskRunner::Token token = 0;
        ServiceId service;  ///< counted until the work has ended, even once the job is removed
    };
    std::map<std::int64_t, Running> running_;
    bool loaded_ = false;
    bool paused_ = false;
};

/** The images folder cannot be made or written; nothing was asked of the service. */
class ImagesFolderError : public std::runtime_error {
public:
    explicit ImagesFolderError(const std::string& message) : std::runtime_error(message) {}
};

/** The work of one job on a worker: makes the images folder when it is missing, as
 *  Generate Image does (ImagesFolderError when it cannot be used), then makes the
 *  images the job still lacks with the engine, recording each with its job in the
 *  store. Its requests queue behind what the user
 *  asks for at the window (GatePriority::Queued); `on_wait` hears their waits for the
 *  service. Throws what the engine throws; an image that cannot be recorded is removed
 *  again (GalleryError), so a retry never leaves two. */
std::vector<std::string> run_job(ImageGenerator& engine, const Job& job, const CancelFlagPtr& cancel,
                                 JobStoreThread& store, const std::function<void(const GalleryRecord&)>& recorded,
                                 const ServiceWaitReport& on_wait = {});

}  // namespace zorblax
