#include "app/image_file_controller.h"

#include "app/busy_state.h"
#include "app/gallery_controller.h"
#include "app/window_layout.h"
#include "imageio/image.h"
#include "imageio/image_metadata.h"
#include "render/lanczos.h"
#include "base/task_runner.h"
#include "ui/current_image.h"
#include "ui/desktop.h"
#include "ui/image_viewer.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMimeData>
#include <QStringList>
#include <QUrl>

namespace zorblax {

namespace {

/** A file's free comment on one line of the status bar, cut when long. */
QString comment_for_status(const std::string& comment) {
    constexpr qsizetype kMaxCharacters = 120;
    QString line = QString::fromStdString(comment).simplified();
    if (line.size() > kMaxCharacters) {
        qsizetype keep = kMaxCharacters - 1;
        if (line.at(keep - 1).isHighSurrogate()) --keep;  // never half a character
        line = line.left(keep) + QChar(0x2026);
    }
    return line;
}

/** What the worker reads of a file for the viewer. */
struct OpenedImage {
    QImage image;
    std::optional<ImageStory> parameters;
    ImageDescription description;  ///< the alt text and caption the file carries
    std::shared_ptr<const LanczosImage> prepared;  ///< the image laid out for the viewer
};

/** Reads, decodes and lays out an image file for the viewer, with what its metadata
 *  says; on a worker. */
OpenedImage read_for_viewer(const std::filesystem::path& file) {
    OpenedImage opened{read_image_file(file), std::nullopt, {}, nullptr};
    opened.prepared = std::make_shared<const LanczosImage>(opened.image);
    try {
        opened.parameters = read_parameters(file);
        opened.description = read_description(file);
    } catch (const ImageError&) {
        // Unreadable metadata does not stop the picture from being shown.
    }
    return opened;
}

}  // namespace

ImageFileController::ImageFileController(FeatureContext context, CurrentImage& current_image,
                                         GalleryController& gallery, QObject* parent)
    : QObject(parent),
      context_(context),
      root_(context.layout.root()),
      desktop_(&context.desktop),
      layout_(&context.layout),
      current_image_(&current_image),
      gallery_(&gallery) {
    root_->setAcceptDrops(true);
    root_->installEventFilter(this);
}

bool ImageFileController::operation_running() const { return context_.busy.operation_running(); }

void ImageFileController::open_image() {
    if (refuse_while_busy(QStringLiteral("an image"))) return;
    const QString path = desktop_->open_file_name(root_, QStringLiteral("Open Image"),
                                                  QStringLiteral("Images (*.png *.jpg *.jpeg);;All files (*)"));
    if (!path.isEmpty()) open_image_file(path);
}

bool ImageFileController::refuse_while_busy(const QString& what) {
    if (!operation_running()) return false;
    layout_->set_status(QStringLiteral("%1 is still running: cancel it to open %2").arg(context_.runner.name(), what));
    return true;
}

void ImageFileController::open_image_file(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    if (refuse_while_busy(name)) return;
    const QString status_before = layout_->status_label()->text();
    const QString opening = QStringLiteral("Opening %1...").arg(name);
    context_.busy.begin_operation(QStringLiteral("Opening image"), QStringLiteral("Opening image..."), opening);
    // A file can be slow to read (a network folder, a disk waking up) and a large one
    // slow to decode: both on a worker, so the window keeps answering and Cancel works.
    context_.runner.run_operation(
        [file = std::filesystem::path(path.toStdString())](const TaskContext&) { return read_for_viewer(file); },
        [this, path, status_before, opening](const TaskOutcome<OpenedImage>& outcome) {
            if (outcome.ok()) {
                context_.busy.set_loading_state(false);  // first: the trees are locked while busy
                show_opened_image(path, outcome.value().image, outcome.value().parameters, outcome.value().prepared);
                if (!outcome.value().description.empty()) current_image_->set_description(outcome.value().description);
                return;
            }
            // The status as it was, unless the start-up checks have put theirs meanwhile.
            const QString shown = layout_->status_label()->text();
            context_.busy.set_loading_state(false, shown == opening ? status_before : shown);
            if (const TaskError* error = outcome.error()) {
                desktop_->error(root_, QStringLiteral("Error"),
                                QStringLiteral("Failed to open image: ") + QString::fromStdString(error->message()));
            }
        });
}

void ImageFileController::open_gallery_image(const GalleryRecord& record) {
    // Read on a worker like any other file, so browsing the gallery never holds the
    // window; of several opened in quick succession, the last one asked for is shown.
    if (context_.runner.current(gallery_opening_)) context_.runner.cancel_task(gallery_opening_);
    gallery_opening_ = context_.runner.run_task(
        // The recorded path's bytes, as the file system gave them: need not be UTF-8.
        [file = std::filesystem::path(record.path)](const TaskContext&) { return read_for_viewer(file); },
        [this, record](const TaskOutcome<OpenedImage>& outcome) {
            const QString path = QString::fromStdString(record.path);
            if (const TaskError* error = outcome.error()) {
                // A file that went or changed since: said in the status, not in a box.
                layout_->set_status(QStringLiteral("Could not open %1: %2")
                                        .arg(QFileInfo(path).fileName(), QString::fromStdString(error->message())));
                return;
            }
            if (!outcome.ok()) return;
            // The record's own alt text and caption come with it.
            current_image_->set(outcome.value().image, path, outcome.value().parameters, record,
                                outcome.value().prepared);
            layout_->image_viewer()->enable_image_controls(true);
            layout_->show_tab(0);
            layout_->set_status(QStringLiteral("Opened ") + path);
        });
}

void ImageFileController::show_opened_image(const QString& path, const QImage& image,
                                            const std::optional<ImageStory>& parameters,
                                            std::shared_ptr<const LanczosImage> prepared) {
    // An opened file is not the gallery's: its copy is not recorded there.
    current_image_->set(image, path, parameters, std::nullopt, std::move(prepared));
    layout_->image_viewer()->enable_image_controls(true);
    layout_->show_tab(0);

    const QString name = QFileInfo(path).fileName();
    if (!parameters) {
        layout_->set_status(QStringLiteral("Opened %1").arg(name));
        return;
    }
    if (parameters->free_text) {
        // A camera's or another program's comment, not the text that made an image.
        layout_->set_status(QStringLiteral("Opened %1; its comment: %2").arg(name, comment_for_status(parameters->prompt)));
        return;
    }
    const QStringList restored = restore_story(*parameters).names;
    QString status = restored.isEmpty()
                         ? QStringLiteral("Opened %1").arg(name)
                         : QStringLiteral("Opened %1; restored %2").arg(name, restored.join(QStringLiteral(", ")));
    if (parameters->story_unreadable) {
        status += QStringLiteral(" (its exact story is damaged or from a newer version; read from its text)");
    }
    layout_->set_status(status);
}

void ImageFileController::copy_image() {
    if (current_image_->empty()) return;
    desktop_->set_clipboard_image(current_image_->image(), current_image_->file());
    layout_->set_status(QStringLiteral("Image copied to clipboard"));
}

void ImageFileController::show_in_folder() {
    const QString file = current_image_->file();
    if (file.isEmpty()) return;
    if (!desktop_->show_in_folder(file)) {
        desktop_->error(root_, QStringLiteral("Error"),
                        QStringLiteral("Could not open the folder of %1").arg(QFileInfo(file).fileName()));
    }
}

bool ImageFileController::eventFilter(QObject* watched, QEvent* event) {
    if (watched != root_) return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
        auto* drag = static_cast<QDropEvent*>(event);
        const QList<QUrl> urls = drag->mimeData()->urls();
        if (urls.size() == 1 && urls.front().isLocalFile()) {
            drag->acceptProposedAction();
            return true;
        }
    } else if (event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        const QList<QUrl> urls = drop->mimeData()->urls();
        if (urls.size() == 1 && urls.front().isLocalFile()) {
            drop->acceptProposedAction();
            // After the drop has finished: a message box must not run inside the drag's handling.
            QMetaObject::invokeMethod(
                this, [this, path = urls.front().toLocalFile()] { open_image_file(path); }, Qt::QueuedConnection);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace zorblax
