/*
 * Turns encoded bytes into a QImage and back, and puts finished files on disk. Decoding checks the
 * announced dimensions before it reads pixels. Encoding builds the whole file in memory, and
 * write_image_file passes that result on to the atomic writer, so an encoder failure never touches
 * the target. Decode, encode and write failures leave as ImageError.
 */
#include "platform/image.h"

#include "platform/ascii.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>

namespace zorblax {
namespace {

// A few hundred bytes can claim a raster of gigabytes (a decompression bomb). The
// claim is checked before any pixel is decoded; the bound matches Qt's default
// allocation limit for 32-bit pixels, far above any generated image.
constexpr qint64 kMaxPixels = qint64{1} << 25;

}  // namespace

// "jpg" in any letter case selects JPEG; other strings, the empty one included, give PNG.
ImageFileFormat image_format_for(const std::string& file_format) {
    return ascii_lower(file_format) == "jpg" ? ImageFileFormat::Jpeg : ImageFileFormat::Png;
}

QImage decode_image(const std::string& bytes) {
    if (bytes.empty()) throw ImageError("cannot identify image file: the data is empty");
    // fromRawData wraps the caller's bytes without copying them, so bytes must outlive data and
    // the reader. Both end with this function.
    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    // The product is taken in 64 bits, as 65536 x 65536 would wrap to 0 in 32. A raster of 8192 x
    // 4096 is exactly kMaxPixels and still passes.
    if (size.isValid() && qint64{size.width()} * size.height() > kMaxPixels) {
        throw ImageError("the image is too large: " + std::to_string(size.width()) + " x " +
                         std::to_string(size.height()) + " pixels");
    }
    QImage image = reader.read();
    if (image.isNull()) {
        throw ImageError("cannot identify image file: " + reader.errorString().toStdString());
    }
    return image;
}

// An image already in RGB888 comes back as a cheap shared copy. Other formats are converted, which
// drops any alpha channel.
QImage to_rgb(const QImage& image) {
    if (image.format() == QImage::Format_RGB888) return image;
    return image.convertToFormat(QImage::Format_RGB888);
}

std::string encode_image(const QImage& image, ImageFileFormat format) {
    if (image.isNull()) throw ImageError("cannot write an empty image");
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format == ImageFileFormat::Jpeg ? "jpeg" : "png");
    bool written = false;
    if (format == ImageFileFormat::Jpeg) {
        writer.setQuality(95);
        written = writer.write(to_rgb(image));
    } else {
        written = writer.write(image);
    }
    if (!written) throw ImageError("cannot encode the image: " + writer.errorString().toStdString());
    return bytes.toStdString();
}

void write_file_atomically(std::string_view bytes, const std::filesystem::path& path) {
    const QString target = QString::fromStdString(path.string());
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly)) {
        throw ImageError("cannot open " + path.string() + " for writing: " + file.errorString().toStdString());
    }
    if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
        // The reason is copied before cancelWriting, so the message describes the failed write
        // whatever cancelling does to the file's state.
        const std::string reason = file.errorString().toStdString();
        file.cancelWriting();
        throw ImageError("cannot write " + path.string() + ": " + reason);
    }
    if (!file.commit()) {
        throw ImageError("cannot write " + path.string() + ": " + file.errorString().toStdString());
    }
}

void write_image_file(const QImage& image, const std::filesystem::path& path, ImageFileFormat format) {
    write_file_atomically(encode_image(image, format), path);
}

// Numbering starts at 2 and goes before the last extension: with a.png and a-2.png taken, the
// result is a-3.png. The name is not reserved, so the caller should use it soon.
std::filesystem::path first_free_path(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return path;
    const auto stem = path.stem().string();
    const auto extension = path.extension().string();
    for (int n = 2;; ++n) {
        auto candidate = path.parent_path() / (stem + "-" + std::to_string(n) + extension);
        if (!std::filesystem::exists(candidate, ec)) return candidate;
    }
}

}  // namespace zorblax
