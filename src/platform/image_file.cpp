/*
 * Encodes an image into a byte string and, as a separate step, replaces a file with given bytes.
 * Running the encoder first means that a failed encoding leaves the existing target as it was.
 */
#include "platform/image_file.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageWriter>
#include <QSaveFile>

namespace zorblax {

std::string encode_image(const QImage& image, ImageFileFormat format) {
    if (image.isNull()) throw ImageError("cannot write an empty image");
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format == ImageFileFormat::Jpeg ? "jpeg" : "png");
    bool written = false;
    if (format == ImageFileFormat::Jpeg) {
        writer.setQuality(95);
        // JPEG stores no alpha, so the image goes through to_rgb first; the PNG branch hands it
        // over unconverted.
        written = writer.write(to_rgb(image));
    } else {
        written = writer.write(image);
    }
    if (!written) throw ImageError("cannot encode the image: " + writer.errorString().toStdString());
    return bytes.toStdString();
}

void write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
    QSaveFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::WriteOnly)) {
        throw ImageError("cannot open " + path.string() + " for writing: " + file.errorString().toStdString());
    }
    const auto size = static_cast<qint64>(bytes.size());
    // A short write counts as failure too. Without commit, QSaveFile discards its temporary file
    // and the old target stays.
    if (file.write(bytes.data(), size) != size) {
        file.cancelWriting();
        throw ImageError("cannot write " + path.string() + ": " + file.errorString().toStdString());
    }
    if (!file.commit()) {
        throw ImageError("cannot write " + path.string() + ": " + file.errorString().toStdString());
    }
}

}  // namespace zorblax
