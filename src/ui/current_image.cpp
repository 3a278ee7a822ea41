#include "ui/current_image.h"

#include <QFileInfo>

#include <utility>

namespace zorblax {

void CurrentImage::set(const QImage& image, const QString& file, std::optional<ImageParameters> parameters,
                       std::optional<GalleryRecord> record) {
    image_ = image;
    file_ = file.isEmpty() ? QString() : QFileInfo(file).absoluteFilePath();
    parameters_ = std::move(parameters);
    record_ = std::move(record);
    emit changed();
}

}  // namespace zorblax
