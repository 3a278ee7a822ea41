/*
 * Keeps the gallery's database, its grid model and its panel in step while the slow work runs on
 * workers. Opening goes from a worker that prepares the file to finish_open on the window's
 * thread, which makes the model and the recorder; images recorded before that wait in a list and
 * are then replayed. A saved image goes through the recorder and comes back to on_recorded, which
 * adds it to the grid. The panel may be attached before or after the opening. Workers use database
 * connections of their own and hand results back to the window's thread, where the members are
 * changed.
 */
#include "app/gallery_controller.h"
#include "gallery/native_path.h"

#include "gallery/folder_scan.h"
#include "gallery/gallery_recorder.h"
#include "gallery/thumbnail_cache.h"
#include "imageio/image.h"
#include "base/console_log.h"
#include "services/generation.h"
#include "ui/desktop.h"
#include "ui/gallery_model.h"
#include "ui/gallery_panel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QStandardPaths>
#include <QUrl>
#include <QWidget>

#include <filesystem>
#include <system_error>
#include <utility>

namespace zorblax {

namespace {

const QString kTitle = QStringLiteral("Gallery");

/** A folder's name for the window: a name that is not UTF-8 is shown with \x escapes
 *  (a QString made from its bytes would show U+FFFD for each byte it cannot read). */
QString shown_path(const std::filesystem::path& path) { return QString::fromStdString(printable_path(path)); }

// The last part of the path, for messages: "/pictures/a.png" gives "a.png".
QString file_name_of(const GalleryRecord& r) { return QFileInfo(QString::fromStdString(r.path)).fileName(); }

}  // namespace

// Delegates to the constructor without a panel, then moves the parent from the window to the
// panel, so the controller is destroyed with the panel it serves.
GalleryController::GalleryController(GalleryPanel* panel, Desktop* desktop, QWidget* window, TaskRunner& runner,
                                     Hooks hooks, std::filesystem::path database)
    : GalleryController(desktop, window, runner, std::move(hooks), std::move(database)) {
    setParent(panel);
    attach_panel(panel);
}

GalleryController::GalleryController(Desktop* desktop, QWidget* window, TaskRunner& runner, Hooks hooks,
                                     std::filesystem::path database)
    : QObject(window),
      desktop_(desktop),
      window_(window),
      hooks_(std::move(hooks)),
      database_path_(std::move(database)),
      post_(std::make_shared<UiPost>(this)),
      runner_(&runner) {}

// Ignored once a panel is attached. A second call before that replaces the first builder.
void GalleryController::build_panel_with(std::function<void()> build) {
    if (!panel_) build_panel_ = std::move(build);
}

GalleryPanel* GalleryController::panel() {
    // The builder is taken out of the member before it runs, so a call to panel() from inside it
    // does not start a second build. The result comes from panel_, which the builder must have set
    // through attach_panel; with neither a panel nor a builder this returns null.
    if (!panel_ && build_panel_) std::exchange(build_panel_, nullptr)();
    return panel_;
}

void GalleryController::attach_panel(GalleryPanel* panel) {
    // The first panel stays: a second one would connect the same actions again and leave two
    // panels asking one controller.
    if (panel_ || !panel) return;
    panel_ = panel;
    build_panel_ = nullptr;
    connect(panel_, &GalleryPanel::open_requested, this, &GalleryController::open_image);
    connect(panel_, &GalleryPanel::use_prompt_requested, this, &GalleryController::use_prompt);
    // A lambda, since the hook takes a record and the panel sends an id. An id the grid no longer
    // holds is ignored, as in the other actions.
    connect(panel_, &GalleryPanel::same_seed_requested, this, [this](std::int64_t id) {
        if (const GalleryRecord* r = record_of(id); r && hooks_.same_seed) hooks_.same_seed(*r);
    });
    connect(panel_, &GalleryPanel::copy_prompt_requested, this, &GalleryController::copy_prompt);
    connect(panel_, &GalleryPanel::copy_image_requested, this, &GalleryController::copy_image);
    connect(panel_, &GalleryPanel::show_in_folder_requested, this, &GalleryController::show_in_folder);
    connect(panel_, &GalleryPanel::remove_requested, this, &GalleryController::remove);
    connect(panel_, &GalleryPanel::trash_requested, this, &GalleryController::trash);
    connect(panel_, &GalleryPanel::add_folder_requested, this, qOverload<>(&GalleryController::add_folder));
    connect(panel_, &GalleryPanel::cancel_scan_requested, this, &GalleryController::cancel_scan);
    // A panel that comes after the opening is filled here; one attached before it is filled by
    // finish_open, since there is no model to give it yet.
    if (open_done_) show_opening(*panel_);
    emit panel_attached(panel_);
}

// With a panel present, `then` runs before this returns; otherwise it runs once, from
// panel_attached. Destroying `context` first drops the waiting call.
void GalleryController::when_panel_built(QObject* context, std::function<void(GalleryPanel*)> then) {
    if (panel_) {
        then(panel_);
    } else {
        connect(this, &GalleryController::panel_attached, context, std::move(then), Qt::SingleShotConnection);
    }
}

GalleryController::~GalleryController() {
    // Closed before anything is torn down: the recorder's callbacks reach this object through
    // post_, and writing the last images below can still trigger them.
    post_->close();
    if (runner_) {  // else it has closed already, dropping what they would report
        runner_->cancel_task(opening_);
        runner_->cancel_task(scan_);
        runner_->cancel_task(copying_);
    }
    recorder_.reset();  // writes what is queued, unless a worker still holds it
}

void GalleryController::open() {
    // Does nothing while an opening runs or after one has ended, even badly, so a failed opening
    // is not tried again by this controller.
    if (open_done_ || !runner_ || runner_->current(opening_)) return;
    // Creating or migrating the file waits for the disk; a connection of its own on
    // the worker does it, and the window's connection opens the prepared file after.
    opening_ = runner_->run_task(
        [database = database_path_](const TaskContext&) {
            GalleryDatabase db;
            return db.open(database);
        },
        [this](const TaskOutcome<GalleryOpenResult>& outcome) {
            if (outcome.ok()) return finish_open(outcome.value());
            // A task that failed or was cancelled has no result of its own. It is turned into an
            // Unavailable one, so finish_open still runs and those waiting for opened() are told.
            GalleryOpenResult failed;
            failed.state = GalleryOpenResult::State::Unavailable;
            failed.message = outcome.error() ? outcome.error()->message() : "cancelled";
            finish_open(failed);
        });
}

void GalleryController::finish_open(const GalleryOpenResult& prepared) {
    GalleryOpenResult outcome = prepared;
    if (outcome.usable()) {
        // The worker has moved a damaged file aside already: this only opens.
        const GalleryOpenResult here = db_.open(database_path_, /*recover_damaged=*/false);
        // The second result counts when it is a failure. Otherwise the worker's is kept, because a
        // file it has just recovered opens normally here and the notice about the recovery would
        // be lost.
        if (!here.usable()) outcome = here;
    }
    if (outcome.state == GalleryOpenResult::State::Unavailable) {
        log_line("Gallery unavailable: " + outcome.message);
    } else if (outcome.state != GalleryOpenResult::State::Ready) {
        log_line(outcome.message);
    }
    // Stored before show_opening, which reads it, and kept for a panel attached later.
    opening_outcome_ = outcome;

    const qreal ratio = window_ ? window_->devicePixelRatioF() : 1.0;
    // Made even when the database did not open, then with a null database, so the panel gets a
    // model in each case. A device pixel ratio of 1.25 chooses large thumbnails, 1.0 normal ones.
    model_ = new GalleryModel(db_.is_open() ? &db_ : nullptr, ThumbnailCache(ThumbnailCache::default_root()),
                              ratio > 1.0 ? ThumbnailSize::Large : ThumbnailSize::Normal, this);
    if (panel_) show_opening(*panel_);
    if (outcome.state == GalleryOpenResult::State::Recovered) {
        desktop_->warning(window_, kTitle, QString::fromStdString(outcome.message));
    }
    connect(model_, &GalleryModel::read_failed, this, [this](const QString& message) { status(message); });

    // No recorder is made for a closed or read-only gallery; record() takes a null recorder as the
    // sign to drop the image.
    if (db_.is_open() && !db_.read_only()) {
        // Both callbacks hold the shared post_ themselves, since the recorder may be kept by a
        // worker beyond this object's life. They use `this` just inside the posted calls, which
        // the destructor shuts off by closing post_.
        auto post = post_;
        recorder_ = std::make_shared<GalleryRecorder>(
            database_path_,
            [this, post](const GalleryRecord& record) { (*post)([this, record] { on_recorded(record); }); },
            [this, post](const std::string& message) {
                log_line(message);  // the console log takes lines from any thread
                (*post)([this, text = QString::fromStdString(message)] { status(text); });
            });
    }
    // Set before the waiting images are replayed, or record() would put them back into waiting_.
    // The exchange empties the member first, so the loop walks a list that record() cannot change.
    open_done_ = true;
    for (GalleryRecord& record : std::exchange(waiting_, {})) this->record(std::move(record));
    emit opened();
}

void GalleryController::show_opening(GalleryPanel& panel) const {
    const QString message = QString::fromStdString(opening_outcome_.message);
    switch (opening_outcome_.state) {
    case GalleryOpenResult::State::Unavailable:
        panel.set_unavailable(message);
        break;
    case GalleryOpenResult::State::ReadOnly:
        panel.set_read_only(message);
        break;
    case GalleryOpenResult::State::Recovered:
        panel.show_notice(message);
        break;
    // A gallery that opened normally needs no message, just the model below.
    default:
        break;
    }
    panel.set_model(model_);
}

// Before the opening has ended the image is held in waiting_. Afterwards it goes to the recorder
// or, without one, is dropped without a message, so that a gallery that cannot be written does not
// disturb the save.
void GalleryController::record(GalleryRecord record) {
    if (!open_done_) {
        waiting_.push_back(std::move(record));
    } else if (recorder_) {
        recorder_->record(std::move(record));
    }
}

void GalleryController::record_saved(const SavedImage& saved) {
    // The time is taken now, so an image that has to wait for the opening keeps the moment it was
    // handed in.
    record(gallery_record_for(saved, std::chrono::system_clock::now()));
}

void GalleryController::wait_recorded() {
    // Returns at once without a recorder. Images still in waiting_ have not reached the recorder
    // and are not waited for.
    if (recorder_) recorder_->wait_idle();
}

void GalleryController::show_recorded(const GalleryRecord& record) {
    // Without a model there is no grid to join, and on_recorded uses the model unchecked.
    if (model_) on_recorded(record);
}

void GalleryController::on_recorded(const GalleryRecord& record) {
    GalleryRecord shown = record;
    // Words set before the image had its row are applied now. Extracting removes them from the
    // map, so they are used once and do not overwrite a later change.
    if (auto words = waiting_words_.extract(record.path)) {
        shown.alt_text = words.mapped().alt_text;
        shown.caption = words.mapped().caption;
        try {
            db_.set_description(shown.path, shown.alt_text, shown.caption);
        } catch (const GalleryError& e) {
            // A failed write is reported but the image still joins the grid, with the words as the
            // user gave them.
            status(QString::fromUtf8(e.what()));
        }
    }
    model_->add_recorded(shown);
    emit recorded(record.id);
}

std::vector<GalleryRecord> GalleryController::records(const std::vector<std::int64_t>& ids) const {
    std::vector<GalleryRecord> found;
    for (std::int64_t id : ids) {
        // Ids the grid does not hold are skipped, so the result can be shorter than `ids`: for 4,
        // 9, 7 with 9 unknown it holds the records of 4 and 7. They are copies, which stay valid
        // when the model changes.
        if (const GalleryRecord* r = record_of(id)) found.push_back(*r);
    }
    return found;
}

QString GalleryController::set_description(const std::string& path, const ImageDescription& description) {
    if (!db_.is_open() || path.empty()) return {};
    try {
        // A result of 0 means that no row has this path yet. The words are then kept for
        // on_recorded, provided there is a recorder that can still bring the image; a second call
        // for the same path replaces them.
        if (db_.set_description(path, description.alt_text, description.caption) == 0 && recorder_) {
            waiting_words_[path] = description;
        }
    } catch (const GalleryError& e) {
        return QString::fromUtf8(e.what());
    }
    db_.checkpoint_if_due();
    if (model_) model_->set_description(path, description.alt_text, description.caption);
    return {};
}

// The pointer leads into the model's own records. Use it at once, and copy what a later callback
// or a dialog needs.
const GalleryRecord* GalleryController::record_of(std::int64_t id) const {
    if (!model_) return nullptr;
    const auto row = model_->row_of(id);
    return row ? model_->record_at(*row) : nullptr;
}

void GalleryController::status(const QString& text) {
    if (hooks_.show_status) hooks_.show_status(text);
}

void GalleryController::open_image(std::int64_t id) {
    const GalleryRecord* r = record_of(id);
    if (!r) return;
    std::error_code ec;
    // The error code overload does not throw; a path that cannot be examined counts as missing.
    if (!std::filesystem::exists(std::filesystem::path(r->path), ec)) {
        status(QStringLiteral("The file %1 is missing").arg(file_name_of(*r)));
        return;
    }
    if (hooks_.open_image) hooks_.open_image(*r);
}

void GalleryController::use_prompt(std::int64_t id) {
    if (const GalleryRecord* r = record_of(id); r && hooks_.use_prompt) hooks_.use_prompt(*r);
}

void GalleryController::copy_prompt(std::int64_t id) {
    const GalleryRecord* r = record_of(id);
    if (!r) return;
    desktop_->set_clipboard_text(QString::fromStdString(r->prompt));
    status(QStringLiteral("Prompt copied to clipboard"));
}

void GalleryController::copy_image(std::int64_t id) {
    const GalleryRecord* r = record_of(id);
    if (!r || !runner_) return;
    // Read and decoded on a worker, so the window does not stop for a large file; of
    // several copies in quick succession, the last one asked for goes to the clipboard.
    if (runner_->current(copying_)) runner_->cancel_task(copying_);
    copying_ = runner_->run_task(
        // The recorded path's bytes, as the file system gave them: need not be UTF-8.
        [file = std::filesystem::path(r->path)](const TaskContext&) { return read_image_file_if_present(file); },
        [this, name = file_name_of(*r)](const TaskOutcome<std::optional<QImage>>& outcome) {
            if (const TaskError* error = outcome.error()) {
                status(QStringLiteral("Could not copy %1: %2").arg(name, QString::fromStdString(error->message())));
            } else if (outcome.ok() && !outcome.value()) {
                status(QStringLiteral("The file %1 is missing").arg(name));
            } else if (outcome.ok()) {
                desktop_->set_clipboard_image(*outcome.value());
                status(QStringLiteral("Image copied to clipboard"));
            }
        });
}

void GalleryController::show_in_folder(std::int64_t id) {
    const GalleryRecord* r = record_of(id);
    if (!r) return;
    // Opens the folder that holds the file, without checking that the file itself is still there.
    const QString folder = QFileInfo(QString::fromStdString(r->path)).absolutePath();
    if (!desktop_->open_url(QUrl::fromLocalFile(folder).toString())) {
        status(QStringLiteral("Could not open the folder %1").arg(folder));
    }
}

bool GalleryController::refused_as_read_only() {
    if (!db_.read_only()) return false;
    status(QStringLiteral("The gallery database is read-only: nothing can be removed from the gallery."));
    return true;
}

void GalleryController::remove(std::int64_t id) {
    if (!record_of(id) || refused_as_read_only()) return;
    try {
        // The database comes first: if it throws, forget() is skipped and the row stays in the
        // grid, matching what is stored.
        db_.remove(id);
        model_->forget(id);
        status(QStringLiteral("Removed from the gallery; the file stays"));
    } catch (const GalleryError& e) {
        status(QString::fromUtf8(e.what()));
    }
}

void GalleryController::trash(std::int64_t id) {
    const GalleryRecord* r = record_of(id);
    if (!r || refused_as_read_only()) return;
    // Copied because `r` points into the model, whose records may change while the question waits
    // for an answer.
    const GalleryRecord record = *r;
    const QString name = file_name_of(record);
    if (!desktop_->ask_yes_no(window_, QStringLiteral("Move File to Trash"),
                              QStringLiteral("Move %1 to the trash? It is also removed from the gallery.").arg(name))) {
        return;
    }
    // Qt puts its trash folder beside the working directory when the data folder is
    // missing; make sure the data folder exists first.
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    // The file is moved before its row is removed, so a failed move leaves the gallery entry as it
    // was.
    if (!QFile::moveToTrash(QString::fromStdString(record.path))) {
        desktop_->error(window_, QStringLiteral("Move File to Trash"),
                        QStringLiteral("%1 could not be moved to the trash.").arg(name));
        return;
    }
    log_line("Moved to trash: " + record.path);
    try {
        db_.remove(record.id);
    } catch (const GalleryError& e) {
        status(QString::fromUtf8(e.what()));
    }
    model_->forget(record.id);
    status(QStringLiteral("%1 moved to the trash").arg(name));
}

void GalleryController::add_folder() {
    // Checked before the folder is asked for, so the user does not pick one in vain. The overload
    // checks again, since it can also be called directly.
    if (!db_.is_open() || db_.read_only() || scanning()) return;
    const QString folder = desktop_->existing_folder(window_, QStringLiteral("Add Folder to Gallery"));
    if (!folder.isEmpty()) add_folder(folder.toStdString());
}

void GalleryController::add_folder(const std::filesystem::path& folder) {
    if (!db_.is_open() || db_.read_only() || scanning() || !runner_) return;
    // Asking through panel() builds the panel if it was not built yet, as the progress needs a
    // place to show. The counts start at 0 of 0, and finish_scan passes -1 as the total when the
    // scan has ended.
    panel()->show_scan_progress(0, 0);
    status(QStringLiteral("Adding images from %1...").arg(shown_path(folder)));
    scan_ = runner_->run_task(
        [this, folder, database = database_path_](const TaskContext& back) {
            // Its own connection: the scan writes while the window reads. `this` is used
            // only in the calls handed back, dropped once the controller is gone.
            GalleryDatabase db;
            // False here as in finish_open: a damaged file is not moved aside while the window
            // holds the same one open. An unusable database is thrown, to reach finish_scan as the
            // task's error.
            const GalleryOpenResult opened = db.open(database, false);
            if (!opened.usable()) throw GalleryError(opened.message);
            const FolderScanResult result = add_folder_to_gallery(
                db, folder, read_image_details,
                [this, back](int done, int total) { back([this, done, total] { panel()->show_scan_progress(done, total); }); },
                *back.cancel_flag());
            for (const std::string& line : result.finished_saves) log_line(line);
            // With 10 images found, 9 added and 1 unreadable, this reads "Done: 9 of 10 images
            // found in ... added to the gallery. 1 file was left out: it is not a readable image."
            // The folder is inserted last, because a later arg() would also replace a marker such
            // as %2 inside its name.
            QString outcome = QStringLiteral("%1 %2 of %3 images found in %4 added to the gallery.")
                                  .arg(result.cancelled ? QStringLiteral("Stopped:") : QStringLiteral("Done:"))
                                  .arg(result.added)
                                  .arg(result.found)
                                  .arg(shown_path(folder));
            if (result.unreadable > 0) {
                outcome += result.unreadable == 1
                               ? QStringLiteral(" 1 file was left out: it is not a readable image.")
                               : QStringLiteral(" %1 files were left out: they are not readable images.").arg(result.unreadable);
            }
            return outcome;
        },
        [this](const TaskOutcome<QString>& outcome) {
            finish_scan(outcome.ok() ? outcome.value()
                                     : QStringLiteral("The folder could not be added to the gallery: %1")
                                           .arg(QString::fromStdString(outcome.error() ? outcome.error()->message()
                                                                                       : "cancelled")));
        });
}

void GalleryController::finish_interrupted_saves(const std::filesystem::path& folder) {
    if (!runner_) return;
    // Read on the window's thread, because db_ belongs to it, and handed to the worker as a plain
    // bool. Call this after the opening has ended: before that the value is false and the finished
    // images stay out of the gallery.
    const bool record = db_.is_open() && !db_.read_only();
    // The token is not kept, so scanning() does not count this task and cancel_scan() does not
    // reach it.
    runner_->run_task(
        [folder, record, database = database_path_](const TaskContext&) {
            std::vector<std::filesystem::path> finished;
            const std::vector<std::string> lines = zorblax::finish_interrupted_saves(folder, std::chrono::minutes(1), &finished);
            for (const std::string& line : lines) log_line(line);
            // An empty text means there was nothing to finish, and the callback below then leaves
            // the status line alone.
            if (finished.empty()) return QString();
            QStringList names;
            for (const auto& file : finished) names << QString::fromStdString(printable_path(file.filename()));
            // One file gives "A save that was stopped is finished: a.png", two give "2 saves that
            // were stopped are finished: a.png, b.png". The return below adds whether they are in
            // the gallery.
            const QString which = names.size() == 1 ? QStringLiteral("A save that was stopped is finished: %1").arg(names.first())
                                                    : QStringLiteral("%1 saves that were stopped are finished: %2")
                                                          .arg(names.size())
                                                          .arg(names.join(QStringLiteral(", ")));
            GalleryDatabase db;
            if (!record || !db.open(database, false).usable()) return which + QStringLiteral(" (not in the gallery: it cannot be written).");
            add_app_images_to_gallery(db, finished, read_image_details);
            return which + QStringLiteral(", and in the gallery.");
        },
        [this](const TaskOutcome<QString>& outcome) {
            if (!outcome.ok() || outcome.value().isEmpty()) return;
            status(outcome.value());
            log_line(outcome.value().toStdString());
            // The worker wrote through its own connection, so the model has to read the rows again
            // to show them.
            if (model_) model_->reload();
        });
}

// Reached after success, failure and a stop alike, so the progress is taken down in each case. The
// signal comes after the reload, so its receivers find the new images in the model.
void GalleryController::finish_scan(const QString& outcome) {
    panel()->show_scan_progress(0, -1);
    panel()->show_notice(outcome);
    status(outcome);
    log_line(outcome.toStdString());
    model_->reload();
    emit scan_finished();
}

void GalleryController::cancel_scan() {
    // Uses stop_task where the destructor uses cancel_task: a stopped scan still reports, with the
    // "Stopped:" text and the number of images added so far.
    if (runner_) runner_->stop_task(scan_);
}

}  // namespace zorblax
