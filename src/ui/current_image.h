#pragma once

#include "gallery/gallery_record.h"
#include "imageio/image_metadata.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace zorblax {

class LanczosImage;

/** The image on show in the Current Image tab: its pixels, the file it came from and
 *  its story (what a copy carries, and what the gallery knows of it). Every
 *  way an image arrives (a generation, Open Image, a drop, the gallery) replaces all
 *  of it in one call, so nothing of an earlier image stays behind. The viewer, Save
 *  Image, Copy Image, a drag out and Show in Folder read it from here. */
class CurrentImage : public QObject {
    Q_OBJECT
public:
    explicit CurrentImage(QObject* parent = nullptr) : QObject(parent) {}

    /** Replaces everything; emits changed(). `file` is made absolute; empty when the
     *  pixels are in no file. `prepared` is the image laid out for the viewer's
     *  resampling (a LanczosImage built from `image`), made on the worker that
     *  decoded it so that showing it costs the window only the resampling of the
     *  view; without it the viewer lays the image out itself. */
    void set(const QImage& image, const QString& file, std::optional<ImageStory> story,
             std::optional<GalleryRecord> record, std::shared_ptr<const LanczosImage> prepared = nullptr);

    bool empty() const { return image_.isNull(); }
    const QImage& image() const { return image_; }
    /** The absolute path of the file the image is saved in, or empty. */
    const QString& file() const { return file_; }
    /** What made the image, shown in the info panel and carried into a Save Image copy:
     *  the gallery's record when it holds the image, with what only the file says
     *  filled in, else the story given; none for a file without. */
    const std::optional<ImageStory>& story() const { return story_; }
    /** What the gallery knows of the image; a Save Image copy is recorded from it. None
     *  for an image the gallery does not hold (an opened file). */
    const std::optional<GalleryRecord>& record() const { return record_; }
    /** The layout for resampling given with the image, or null. */
    const std::shared_ptr<const LanczosImage>& prepared() const { return prepared_; }

    /** The image's alt text and caption: the gallery's when it holds the image (set()
     *  takes them from the record), else what its file carries or Describe wrote. */
    const ImageDescription& description() const { return description_; }
    /** New words for the image on show (kept in the record too); emits
     *  description_changed(). */
    void set_description(const ImageDescription& description);

signals:
    void changed();
    void description_changed();

private:
    QImage image_;
    QString file_;
    std::optional<ImageStory> story_;
    std::optional<GalleryRecord> record_;
    std::shared_ptr<const LanczosImage> prepared_;
    ImageDescription description_;
};

}  // namespace zorblax
