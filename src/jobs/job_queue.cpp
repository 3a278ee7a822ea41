#include "jobs/job_queue.h"

#include "gallery/gallery_database.h"
#include "imageio/images_folder.h"
#include "jobs/generate_images.h"
#include "jobs/job_store.h"
#include "jobs/job_store_thread.h"
#include "services/engine_error.h"
#include "services/image_generator.h"
#include "services/service_call.h"

#include <algorithm>
#include <set>
#include <utility>

namespace zorblax {
namespace {

// Wall-clock time, because started_ms is stored: a steady clock's value would mean nothing after a
// restart.
std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

/** What to do before Resume when the job's images cannot be kept; empty for a
 *  failure of the job alone (the service's answer), which pauses nothing. */
QString pause_advice(const TaskError& error) {
    if (error.as<ImagesFolderError>())
        return QStringLiteral("Choose another images folder in Settings (or make this one writable), then press Resume.");
    if (const GalleryError* gallery = error.as<GalleryError>()) {
        if (gallery->busy())
            return QStringLiteral("Another program is using the gallery database: close it (or wait until it is "
                                  "done), then press Resume.");
        return QStringLiteral("Check that the gallery's data folder can be written (or choose another in Settings), "
                              "then press Resume.");
    }
    const EngineError* engine = error.as<EngineError>();
    if (engine && engine->reason() == EngineError::Reason::NotWritten)
        return QStringLiteral("Make room on the disk (or choose another images folder in Settings), then press Resume.");
    return {};
}

const QString kNotOwner = QStringLiteral(
    "Another copy of Zorblax Me is running this queue. Close it to run and change the queue here.");

}  // namespace

std::vector<std::string> run_job(ImageGenerator& engine, const Job& job, const CancelFlagPtr& cancel,
                                 JobStoreThread& store, const std::function<void(const GalleryRecord&)>& recorded,
                                 const ServiceWaitReport& on_wait) {
    // Before the service is asked: an image it made could not be kept.
    if (const std::string problem = prepare_images_folder(engine.output_dir()); !problem.empty())
        throw ImagesFolderError(problem);
    // The images already made (before a crash, or before a cancel and retry) are not made again.
    const std::optional<Job> stored = store.call([id = job.id](JobStore& s) { return s.find(id); });
    std::vector<std::string> images = stored ? stored->image_paths : job.image_paths;
    const int count = std::max(1, job.options.count);

    GenerationRequest request;
    request.prompt = job.prompt;
    request.service = job.service;
    request.file_format = job.format;
    request.options = job.options;
    request.cancel = cancel;
    request.priority = GatePriority::Queued;
    request.on_wait = on_wait;
    // The image and the job's progress are committed together: a job never yields two.
    generate_and_keep(
        engine, request,
        [&](GalleryRecord record, int index) {
            return store.call([&](JobStore& s) { return s.record_image(job.id, record, index + 1 == count); });
        },
        [&](const RecordedImage& image, int) {
            images.push_back(image.record.path);
            if (recorded) recorded(image.record);
        },
        static_cast<int>(images.size()));
    return images;
}

JobQueue::JobQueue(TaskRunner& runner, std::filesystem::path database, EngineSource engine, QObject* parent,
                   std::chrono::milliseconds busy_timeout)
    : QObject(parent),
      runner_(runner),
      database_(std::move(database)),
      engine_(std::move(engine)),
      store_(std::make_shared<JobStoreThread>(database_, busy_timeout)),
      post_(std::make_shared<UiPost>(this)) {
}

JobQueue::~JobQueue() {
    // Closed before anything else, because the store's writes hold a bare pointer to this queue
    // and use it only inside what they post here.
    post_->close();
    // The workers finish on their own; their results and posts are dropped.
    // Cancelling may report back and take the job out of running_: walk a copy.
    const auto running = std::exchange(running_, {});
    for (const auto& [id, job] : running) runner_.cancel_task(job.token);
    // A worker may keep the store after the window has gone, until after main()
    // returns, when the database driver is gone: close it now.
    store_->close();
}

void JobQueue::load() {
    // Ownership is settled before the read: recovering sets running rows back to waiting, which
    // must not happen while another copy is running them.
    owner_ = std::make_unique<QueueOwnership>(database_);
    // From here on a null owner_ is the one sign that this copy may not run or change the queue.
    if (!owner_->owned()) owner_.reset();
    const bool recover = owner_ != nullptr;
    runner_.run_task(
        [store = store_, recover](const TaskContext&) {
            return store->call([recover](JobStore& s) {
                if (!s.open_result().usable()) throw GalleryError(s.open_result().message);
                return s.load(recover);
            });
        },
        [this](TaskOutcome<std::vector<Job>> outcome) {
            // The move leaves jobs_ empty, so after a failed read the list is just the jobs added
            // meanwhile. After a good read, a job can be in both lists, hence the check by id
            // below.
            std::vector<Job> added = std::move(jobs_);
            if (outcome.ok()) jobs_ = std::move(outcome.value());
            // Jobs added while the queue was read come after what it held.
            std::set<std::int64_t> known;
            for (const Job& job : jobs_) known.insert(job.id);
            for (Job& job : added)
                if (!known.contains(job.id)) jobs_.push_back(std::move(job));
            // The rows must be right before the signals go out, since listeners may ask for
            // row_of().
            reindex();
            // Set after a failed read too; start_ready_jobs() does nothing until it is.
            loaded_ = true;
            if (const TaskError* error = outcome.error()) emit problem(QString::fromStdString(error->message()));
            emit jobs_reset();
            emit loaded();
            start_ready_jobs();
        });
}

int JobQueue::row_of(std::int64_t id) const {
    const auto found = rows_.find(id);
    return found == rows_.end() ? -1 : found->second;
}

// The pointer goes into jobs_, so it holds only until the list next gains, loses or swaps jobs.
Job* JobQueue::find(std::int64_t id) {
    const int row = row_of(id);
    return row < 0 ? nullptr : &jobs_[static_cast<std::size_t>(row)];
}

void JobQueue::insert_in_order(std::vector<Job> jobs) {
    // Adds may finish in another order than they were asked for; the positions the
    // store gave them keep the queue's order.
    jobs_.reserve(jobs_.size() + jobs.size());
    for (Job& job : jobs) {
        if (rows_.contains(job.id)) continue;  // already read with the queue
        // Needs jobs_ sorted by position, which move() preserves. With positions 1, 2 and 5 in the
        // list, a job at 3 goes before the 5; one with an equal position goes after it.
        const auto at = std::upper_bound(jobs_.begin(), jobs_.end(), job.position,
                                         [](std::int64_t position, const Job& other) { return position < other.position; });
        jobs_.insert(at, std::move(job));
    }
    reindex();
}

// Needed after each insertion or removal, as these shift the rows behind them.
void JobQueue::reindex() {
    rows_.clear();
    for (std::size_t i = 0; i < jobs_.size(); ++i) rows_[jobs_[i].id] = static_cast<int>(i);
}

// A job that has been removed has no row, and then nothing is emitted.
void JobQueue::changed(std::int64_t id) {
    if (const int row = row_of(id); row >= 0) emit job_changed(row);
}

// The work runs on the store's thread, so it must carry copies and not touch the queue's members;
// anything meant for the window goes through post_.
void JobQueue::write(std::function<void(JobStore&)> work) {
    store_->post([work = std::move(work), post = post_, self = this](JobStore& store) {
        try {
            work(store);
        } catch (const GalleryError& e) {
            (*post)([self, message = QString::fromStdString(e.what())] { emit self->problem(message); });
        }
    });
}

void JobQueue::save_state(const Job& job) {
    // The job is copied because the one in jobs_ may change or be removed before the store gets to
    // this write.
    write([job](JobStore& store) { store.save_state(job); });
}

void JobQueue::add(std::vector<Job> jobs) {
    // Until the queue has loaded, a null owner_ does not refuse the jobs, as load() may not have
    // run yet.
    if (!owner_ && loaded_) {
        emit problem(kNotOwner);
        return;
    }
    // Straight to the store's one thread: jobs added in quick succession are stored,
    // and so kept, in the order they were added.
    write([post = post_, self = this, jobs = std::move(jobs)](JobStore& store) mutable {
        // Fills in each job's id and position. If it throws, the post below is never made, so the
        // window shows no job that was not stored.
        store.add(jobs);
        (*post)([self, jobs = std::move(jobs)]() mutable {
            self->insert_in_order(std::move(jobs));
            emit self->jobs_reset();
            self->start_ready_jobs();
        });
    });
}

void JobQueue::import_file(const std::filesystem::path& file, const Job& defaults) {
    if (!owner_ && loaded_) {
        PromptImport refused;
        refused.error = kNotOwner.toStdString();
        emit import_finished(refused);
        return;
    }
    runner_.run_task(
        [store = store_, file, defaults](const TaskContext&) {
            PromptImport result = import_prompts(file, defaults);
            if (result.ok() && !result.jobs.empty()) {
                try {
                    store->call([&result](JobStore& s) { s.add(result.jobs); });
                } catch (const GalleryError& e) {
                    result.jobs.clear();
                    result.imported = 0;
                    result.error = e.what();
                }
            }
            return result;
        },
        [this](TaskOutcome<PromptImport> outcome) {
            if (!outcome.ok()) {
                PromptImport failed;
                failed.error = outcome.error() ? outcome.error()->message() : std::string();
                if (outcome.error()) emit import_finished(failed);
                return;
            }
            PromptImport& result = outcome.value();
            // The jobs move into the queue; the report keeps their number.
            insert_in_order(std::move(result.jobs));
            result.jobs.clear();
            emit jobs_reset();
            // Started before the report, which the window may show in a box that waits
            // to be closed.
            start_ready_jobs();
            emit import_finished(result);
        });
}

void JobQueue::start_ready_jobs() {
    // Callers need not check anything first: each event that may let a job start simply calls
    // this.
    if (!loaded_ || paused_ || !owner_) return;
    const std::shared_ptr<ImageGenerator> engine = engine_ ? engine_() : nullptr;
    if (!engine) return;  // not ready yet: run_waiting() later
    std::map<ServiceId, int> free;
    // Counts a service's free places the first time a job asks for it, then keeps the count for
    // the rest of the walk. With a limit of 2 and one job running, 1 is left: the next waiting job
    // takes it and the one after is passed over.
    const auto places = [&](ServiceId service) -> int& {
        const auto [at, added] = free.try_emplace(service, 0);
        if (added) {
            // At least one place, or a limit of 0 would keep the service's jobs waiting forever.
            at->second = std::max(1, service_limits(engine->settings(), service).at_once);
            for (const auto& [id, running] : running_)
                if (running.service == service) --at->second;
        }
        return at->second;
    };
    for (Job& job : jobs_) {
        if (job.state != JobState::Waiting || running_.contains(job.id)) continue;
        if (std::string refusal = check_ ? check_(job.service) : std::string(); !refusal.empty()) {
            job.state = JobState::Failed;
            job.reason = std::move(refusal);
            save_state(job);
            changed(job.id);
            continue;
        }
        int& left = places(job.service);
        // Passes over this job only: one further down may use a service that still has room.
        if (left <= 0) continue;
        --left;
        start_job(job, engine);
    }
}

void JobQueue::run_waiting() { start_ready_jobs(); }

void JobQueue::start_job(Job& job, const std::shared_ptr<ImageGenerator>& engine) {
    job.state = JobState::Running;
    job.started_ms = now_ms();
    job.until_ms = 0;
    job.reason.clear();
    ++job.attempts;
    // Must be queued before the worker's own calls to the store, because record_image() marks a
    // row as done only if it finds it running.
    save_state(job);
    changed(job.id);
    // The callbacks find the job by id, since its place in jobs_ may change while the worker runs;
    // the worker itself has a copy.
    const std::int64_t id = job.id;
    const TaskRunner::Token token = runner_.run_task(
        [engine, job, store = store_, self = this](const TaskContext& back) {
            // Posts of a task run only while it is current: never after the queue has gone.
            const auto recorded = [&back, self, id = job.id](const GalleryRecord& record) {
                back([self, id, record] { self->on_image_recorded(id, record); });
            };
            const auto waits = [&back, self, id = job.id](const ServiceWait& wait) {
                back([self, id, wait] { self->on_service_wait(id, wait); });
            };
            return Outcome{run_job(*engine, job, back.cancel_flag(), *store, recorded, waits)};
        },
        [this, id](const TaskOutcome<Outcome>& outcome) { finish_job(id, outcome); });
    // This entry holds the service's place until finish_job() erases it.
    running_[id] = Running{token, job.service};
}

void JobQueue::on_service_wait(std::int64_t id, const ServiceWait& wait) {
    Job* job = find(id);
    if (!job || !running_.contains(id)) return;
    // A cancelled job may still report waits until its worker ends; they must not bring it back to
    // life.
    if (job->state != JobState::Running && job->state != JobState::WaitingForService) return;
    // Not written to the store: for it the job is running, and runs again after a restart.
    if (wait.reason.empty()) {
        job->state = JobState::Running;
        job->until_ms = 0;
        job->reason.clear();
    } else {
        job->state = JobState::WaitingForService;
        // A remaining count of 30 gives a time 30000 ms from now. When the service names no time,
        // 0 stands for unknown.
        job->until_ms = wait.remaining ? now_ms() + wait.remaining->count() * 1000 : 0;
        job->reason = wait.reason;
    }
    changed(id);
}

void JobQueue::on_image_recorded(std::int64_t id, const GalleryRecord& record) {
    if (Job* job = find(id)) {
        // finish_job() replaces this list when the job succeeds; when it fails or is cancelled,
        // these additions are what shows the images already made.
        job->image_paths.push_back(record.path);
        changed(id);
    }
    // Sent even when the job has been removed, since the image is in the gallery all the same.
    emit image_recorded(record);
}

void JobQueue::finish_job(std::int64_t id, const TaskOutcome<Outcome>& outcome) {
    running_.erase(id);
    Job* job = find(id);
    if (job) {
        if (outcome.ok()) {
            job->image_paths = outcome.value().image_paths;
            if (job->state != JobState::Cancelled) job->state = JobState::Done;
        } else if (const TaskError* error = outcome.error()) {
            job->state = JobState::Failed;
            const QString advice = pause_advice(*error);
            const bool known = error->as<EngineError>() || !advice.isEmpty();
            job->reason = known ? error->message() : "Unexpected error during image generation: " + error->message();
            // A full disk, an unusable folder or a held database fails every job after
            // it too, each after asking its service for an image: the rest wait until the
            // user has put it right and resumes.
            if (!advice.isEmpty() && !paused_) {
                set_paused(true);
                emit problem(QStringLiteral("The queue is paused: %1\n%2")
                                 .arg(QString::fromStdString(job->reason), advice));
            }
        } else {
            job->state = JobState::Cancelled;
        }
        save_state(*job);
        changed(id);
    }
    start_ready_jobs();
}

void JobQueue::cancel(std::int64_t id) {
    Job* job = find(id);
    if (!job || job_finished(job->state)) return;
    if (!owner_) {
        emit problem(kNotOwner);
        return;
    }
    // A running job stops at its next step and still reports, so its service stays
    // counted as busy until its request has really ended.
    if (const auto running = running_.find(id); running != running_.end()) runner_.stop_task(running->second.token);
    // Shown at once, before the worker has ended. In the store, an image recorded after this
    // leaves the state alone, as record_image() changes only a running row.
    job->state = JobState::Cancelled;
    save_state(*job);
    changed(id);
}

void JobQueue::retry(std::int64_t id) {
    Job* job = find(id);
    // A cancelled job whose worker has not ended yet is refused, or two workers would make images
    // for it. The paths stay, so run_job() goes on after them.
    if (!job || (job->state != JobState::Failed && job->state != JobState::Cancelled) || running_.contains(id)) return;
    if (!owner_) {
        emit problem(kNotOwner);
        return;
    }
    job->state = JobState::Waiting;
    job->attempts = 0;
    job->reason.clear();
    save_state(*job);
    changed(id);
    start_ready_jobs();
}

void JobQueue::remove(std::int64_t id) {
    const int row = row_of(id);
    if (row < 0) return;
    if (!owner_) {
        emit problem(kNotOwner);
        return;
    }
    // The entry stays in running_; finish_job() erases it later and, finding no job, only starts
    // others.
    if (const auto running = running_.find(id); running != running_.end()) runner_.stop_task(running->second.token);
    jobs_.erase(jobs_.begin() + row);
    reindex();
    write([id](JobStore& store) { store.remove({id}); });
    emit jobs_reset();
}

void JobQueue::move(std::int64_t id, int step) {
    const int row = row_of(id);
    // Only the sign of the step counts: -3 moves one place up, and 0 moves down.
    const int other = row + (step < 0 ? -1 : 1);
    if (row < 0 || other < 0 || other >= static_cast<int>(jobs_.size())) return;
    if (!owner_) {
        emit problem(kNotOwner);
        return;
    }
    Job& a = jobs_[static_cast<std::size_t>(row)];
    Job& b = jobs_[static_cast<std::size_t>(other)];
    // Two swaps keep the list sorted. With A at 4 above B at 5, the first gives A 5 and B 4, and
    // the second puts B above A, so the rows again read 4, 5.
    std::swap(a.position, b.position);
    std::swap(a, b);
    // After the swap, a is the job that now stands at row, and b the one at other.
    rows_[a.id] = row;
    rows_[b.id] = other;
    write([positions = std::vector<std::pair<std::int64_t, std::int64_t>>{{a.id, a.position}, {b.id, b.position}}](
              JobStore& store) { store.set_positions(positions); });
    emit job_changed(row);
    emit job_changed(other);
    start_ready_jobs();
}

void JobQueue::clear_finished() {
    if (!owner_) {
        emit problem(kNotOwner);
        return;
    }
    std::vector<std::int64_t> removed;
    std::erase_if(jobs_, [&](const Job& job) {
        // A cancelled job whose worker is still ending stays until a later clearing.
        if (!job_finished(job.state) || running_.contains(job.id)) return false;
        removed.push_back(job.id);
        return true;
    });
    if (removed.empty()) return;
    reindex();
    write([removed](JobStore& store) { store.remove(removed); });
    emit jobs_reset();
}

void JobQueue::set_paused(bool paused) {
    if (paused_ == paused) return;
    paused_ = paused;
    emit paused_changed(paused_);
    if (!paused_) start_ready_jobs();
}

}  // namespace zorblax
