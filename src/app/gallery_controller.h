#pragma once

#include "gallery/gallery_database.h"
#include "gallery/gallery_record.h"
#include "base/cancel_flag.h"
#include "imageio/image_metadata.h"
#include "jobs/generate_images.h"
#include "base/task_runner.h"
#include "base/ui_post.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QWidget;

namespace zorblax {

class Desktop;
class GalleryModel;
class GalleryPanel;
class GalleryRecorder;
struct GenerationRequest;
struct SavedImage;

/** Wires the Gallery tab to the gallery: opens the database (moving a damaged one
 *  aside, telling the user once), records saved images through the background
 *  recorder, and carries out what the panel asks for. What touches the rest of the
 *  window (status bar, Current Image tab, the prompt and picks) goes through Hooks.
 *
 *  The database is prepared in a background task of the window's runner (creating or
 *  migrating the file, moving a damaged one aside), so the window answers meanwhile; opened() follows once the
 *  tab is filled or says why the gallery cannot be kept. */
class GalleryController : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void(const QString& text)> show_status;
        std::function<void(const GalleryRecord& record)> open_image;  ///< show it in the Current Image tab
        std::function<void(const GalleryRecord& record)> use_prompt;  ///< restore prompt, picks, service and options
        std::function<void(const GalleryRecord& record)> same_seed;   ///< restore the seed alone
    };

    /** The gallery at `database`, opened by open(), shown in `panel`. The window is
     *  the parent of message boxes. */
    GalleryController(GalleryPanel* panel, Desktop* desktop, QWidget* window, TaskRunner& runner, Hooks hooks,
                      std::filesystem::path database = gallery_database_path());
    /** The same, with a panel that comes later (attach_panel); `window` is the parent.
     *  Until then the gallery is opened and kept as usual, and what the panel would
     *  show waits for it. */
    GalleryController(Desktop* desktop, QWidget* window, TaskRunner& runner, Hooks hooks,
                      std::filesystem::path database = gallery_database_path());
    /** How to build the panel the first time panel() is asked for it (the builder hands
     *  it to attach_panel). */
    void build_panel_with(std::function<void()> build);
    /** Starts opening the gallery (once); the panel is filled when it is open. */
    void open();
    /** Cancels the gallery's tasks and writes what the recorder still holds. */
    ~GalleryController() override;

    /** Queues the image for the gallery; returns at once, never fails the save. Before
     *  the gallery is open the image waits for it. */
    void record(GalleryRecord record);
    void record_saved(const SavedImage& saved);

    /** "Add Folder to Gallery...": asks for a folder and scans it on a worker. */
    void add_folder();
    void add_folder(const std::filesystem::path& folder);
    /** Finishes the saves a stopped run left in the images folder and records the images
     *  they make in the gallery as Add Folder does; the status line says so. */
    void finish_interrupted_saves(const std::filesystem::path& folder);
    void cancel_scan();
    bool scanning() const { return runner_ && runner_->current(scan_); }

    /** The recorder, for a worker to queue an image from its own thread; null when the
     *  gallery cannot be kept or is not open yet. Shared, so a worker may outlive the window. */
    std::shared_ptr<GalleryRecorder> recorder() const { return recorder_; }

    /** An image recorded elsewhere (by the queue) joins the grid. */
    void show_recorded(const GalleryRecord& record);

    /** Waits until the recorder has written everything queued so far (tests, benchmarks). */
    void wait_recorded();

    /** The opening has ended, well or not (opened() has been emitted). */
    bool open_done() const { return open_done_; }
    bool available() const { return db_.is_open(); }
    /** Null until the opening has ended. */
    GalleryModel* model() const { return model_; }
    /** The panel, built now if it was not. */
    GalleryPanel* panel();
    bool panel_built() const { return panel_ != nullptr; }
    /** Wires a panel built later (once); it shows the gallery as it stands. */
    void attach_panel(GalleryPanel* panel);
    /** Calls `then` with the panel once it is built: at once if it is. */
    void when_panel_built(QObject* context, std::function<void(GalleryPanel*)> then);
    GalleryDatabase& database() { return db_; }

    /** The records of these ids that the grid holds, in the given order. */
    std::vector<GalleryRecord> records(const std::vector<std::int64_t>& ids) const;
    /** Keeps the alt text and caption of the image at `path` and shows them in the
     *  grid; an image still on its way to the gallery gets them once it is recorded.
     *  Empty when kept (or the gallery is not kept at all), else why not. */
    QString set_description(const std::string& path, const ImageDescription& description);

signals:
    /** The opening has ended: the tab shows the gallery or why it cannot be kept. */
    void opened();
    void panel_attached(GalleryPanel* panel);
    void recorded(std::int64_t id);
    void scan_finished();

private:
    const GalleryRecord* record_of(std::int64_t id) const;
    void open_image(std::int64_t id);
    void use_prompt(std::int64_t id);
    void copy_prompt(std::int64_t id);
    void copy_image(std::int64_t id);
    void show_in_folder(std::int64_t id);
    /** True, with the status saying why, when the gallery cannot be changed. */
    bool refused_as_read_only();
    void remove(std::int64_t id);
    void trash(std::int64_t id);
    void status(const QString& text);
    void on_recorded(const GalleryRecord& record);
    /** On the window's thread, after the worker prepared the file. */
    void finish_open(const GalleryOpenResult& prepared);
    /** The model and what the opening found, in the panel when it is built. */
    void show_opening(GalleryPanel& panel) const;
    void finish_scan(const QString& outcome);

    GalleryPanel* panel_ = nullptr;
    std::function<void()> build_panel_;
    Desktop* desktop_;
    QWidget* window_;
    Hooks hooks_;
    std::filesystem::path database_path_;
    GalleryDatabase db_;
    GalleryModel* model_ = nullptr;
    std::shared_ptr<UiPost> post_;
    std::shared_ptr<GalleryRecorder> recorder_;
    /** The window's runner; it may go first when the window closes. */
    QPointer<TaskRunner> runner_;
    TaskRunner::Token opening_ = 0;
    bool open_done_ = false;
    /** What the opening found, for a panel built after it. */
    GalleryOpenResult opening_outcome_;
    /** Images recorded before the gallery was open. */
    std::vector<GalleryRecord> waiting_;
    TaskRunner::Token scan_ = 0;
    TaskRunner::Token copying_ = 0;
    /** Words for images the gallery did not hold yet, by path. */
    std::map<std::string, ImageDescription> waiting_words_;
};

}  // namespace zorblax
