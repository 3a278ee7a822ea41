#pragma once

#include "app/feature_context.h"
#include "app/window_layout.h"
#include "gallery/gallery_record.h"
#include "imageio/image_metadata.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

class QMainWindow;

namespace zorblax {

class CurrentImage;
class GalleryController;
class LanczosImage;

/** The image on show and its files: Open Image (and a file dropped on the window),
 *  a gallery image opened in the Current Image tab, Save Image, Copy Image, Show in
 *  Folder and Copy Prompt. Every image it shows replaces the whole CurrentImage. */
class ImageFileController : public QObject {
    Q_OBJECT
public:
    ImageFileController(FeatureContext context, CurrentImage& current_image, GalleryController& gallery,
                        QObject* parent);

    /** File > Open Image...: the open dialog, then open_image_file. */
    void open_image();
    /** Reads and decodes the image file on a worker, as an operation (busy state,
     *  Cancel), then shows it in the viewer and restores what its parameters name
     *  (prompt, domain, style, service, prompt type) where they match; the status
     *  says what was restored. A file that cannot be shown: an error box, and
     *  nothing else changes. Cancelled: the image on show stays. While another
     *  operation runs nothing starts, and the status says why. */
    void open_image_file(const QString& path);
    void copy_image();
    void show_in_folder();
    void save_image();
    void copy_current_prompt();
    /** Shows a gallery image in the Current Image tab once a worker has read it; a
     *  later request replaces an earlier one still being read. A file that cannot be
     *  read: the status says why, and the image on show stays. */
    void open_gallery_image(const GalleryRecord& record);
    /** Use This Prompt: every choice of the record comes back (restore_story). */
    void use_gallery_prompt(const GalleryRecord& record);
    /** "Same Seed": the record's seed into the seed field, where the chosen service takes one. */
    void use_gallery_seed(const GalleryRecord& record);

protected:
    /** Image files dropped on the window open in the viewer. */
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /** True (and the status says why) while another operation runs. */
    bool refuse_while_busy(const QString& what);
    /** The end of open_image_file, on the window's thread, once the operation has ended. */
    void show_opened_image(const QString& path, const QImage& image, const std::optional<ImageStory>& parameters,
                           std::shared_ptr<const LanczosImage> prepared);
    /** What restore_story brought back. */
    struct RestoredChoices {
        QStringList names;             ///< words for the status ("prompt", "domain", ...)
        bool service_missing = false;  ///< the story's service is not in the list now
    };
    /** Every choice the story names goes back into the window where it still exists:
     *  the prompt, domain, style, service, prompt type and the image options as the
     *  chosen service takes them. Open Image, a drop and Use This Prompt all restore
     *  through here. */
    RestoredChoices restore_story(const ImageStory& story);
    bool operation_running() const;

    FeatureContext context_;
    QMainWindow* root_;
    Desktop* desktop_;
    const WindowLayout* layout_;
    CurrentImage* current_image_;
    GalleryController* gallery_;
    std::uint64_t gallery_opening_ = 0;  ///< the task reading the gallery image asked for last
};

}  // namespace zorblax
