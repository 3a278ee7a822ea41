/*
 * Swaps the image on show as one unit and tells listeners through signals. A gallery record, when
 * given, leads the story and supplies the description; without one the description starts empty.
 */
#include "ui/current_image.h"

#include "render/lanczos.h"

#include <QFileInfo>

#include <utility>

namespace zorblax {

void CurrentImage::set(const QImage& image, const QString& file, std::optional<ImageStory> story,
                       std::optional<GalleryRecord> record, std::shared_ptr<const LanczosImage> prepared) {
    image_ = image;
    prepared_ = std::move(prepared);
    file_ = file.isEmpty() ? QString() : QFileInfo(file).absoluteFilePath();
    record_ = std::move(record);
    if (record_) story_ = story ? filled_from(record_->story(), *story) : record_->story();
    else story_ = std::move(story);
    description_ = record_ ? ImageDescription{record_->alt_text, record_->caption} : ImageDescription{};
    // Emitted last, so a slot that reads the getters finds the new image with its own file and
    // words.
    emit changed();
}

void CurrentImage::set_description(const ImageDescription& description) {
    description_ = description;
    if (record_) {
        record_->alt_text = description.alt_text;
        record_->caption = description.caption;
    }
    emit description_changed();
}

}  // namespace zorblax
