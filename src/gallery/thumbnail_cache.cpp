/*
 * Finds or makes the small PNG that stands for an image file. The file's absolute path becomes a
 * URI, and the URI's MD5 names the thumbnail under the folder for its size. A lookup first checks
 * the source file, then tries the stored PNG and accepts it only if its embedded URI and time
 * match; otherwise the source is decoded, scaled, tagged and stored. The object holds just the
 * root path, so calls share no changing state in memory. The QString overloads of the lookups
 * convert to file-system bytes and forward to the path versions.
 */
#include "gallery/thumbnail_cache.h"

#include "gallery/native_path.h"
#include "config/settings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QUrl>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace zorblax {

namespace {

const char* folder_for(ThumbnailSize size) { return size == ThumbnailSize::Large ? "large" : "normal"; }

// The thumbnail is valid when it names this file and the file's current time. (Read
// from the decoded image: QImageReader::text() cuts keys at their first colon.)
bool matches(const QImage& thumbnail, const QByteArray& uri, qint64 mtime) {
    // The time is compared as decimal text in whole seconds, the same form in which thumbnail()
    // writes it.
    return thumbnail.text(QStringLiteral("Thumb::URI")).toUtf8() == uri &&
           thumbnail.text(QStringLiteral("Thumb::MTime")) == QString::number(mtime);
}

}  // namespace

ThumbnailCache::ThumbnailCache(std::filesystem::path root) : root_(std::move(root)) {}

std::filesystem::path ThumbnailCache::default_root() {
    const std::string cache = env_value("XDG_CACHE_HOME");
    // A relative or empty value is ignored, and the folder under the home directory is used
    // instead.
    if (cache.starts_with('/')) return std::filesystem::path(cache) / "thumbnails";
    return std::filesystem::path(QDir::homePath().toStdString()) / ".cache" / "thumbnails";
}

QByteArray ThumbnailCache::file_uri(const std::filesystem::path& file) {
    // Normalizing gives different spellings of one path the same hash: /a/./b/../c.png becomes
    // /a/c.png. Symbolic links are not resolved, so a link and its target get separate thumbnails.
    const std::string absolute = std::filesystem::absolute(file).lexically_normal().native();
    if (is_utf8(absolute)) return file_uri(QString::fromStdString(absolute));
    // The characters QUrl leaves as they are in a path, so both forms agree.
    return "file://" + QUrl::toPercentEncoding(QByteArray::fromStdString(absolute), "/!$&'()*+,;=:@");
}

QByteArray ThumbnailCache::file_uri(const QString& file) {
    return QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toEncoded();
}

std::filesystem::path ThumbnailCache::thumbnail_path(const std::filesystem::path& file, ThumbnailSize size) const {
    const QByteArray hash = QCryptographicHash::hash(file_uri(file), QCryptographicHash::Md5).toHex();
    return root_ / folder_for(size) / (hash.toStdString() + ".png");
}

std::filesystem::path ThumbnailCache::thumbnail_path(const QString& file, ThumbnailSize size) const {
    return thumbnail_path(std::filesystem::path(QFile::encodeName(file).toStdString()), size);
}

ThumbnailCache::Result ThumbnailCache::thumbnail(const QString& file, ThumbnailSize size) const {
    return thumbnail(std::filesystem::path(QFile::encodeName(file).toStdString()), size);
}

ThumbnailCache::Result ThumbnailCache::thumbnail(const std::filesystem::path& file, ThumbnailSize size) const {
    struct stat info {};
    // Folders, devices and any path that stat fails on all count as Missing; a symbolic link is
    // followed to its target.
    if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {Outcome::Missing, {}};
    // Taken before decoding: if the file is rewritten meanwhile with a later second, the stored
    // time no longer matches and the next call makes the thumbnail again.
    const qint64 mtime = info.st_mtim.tv_sec;
    const QByteArray uri = file_uri(file);
    const std::filesystem::path cached = thumbnail_path(file, size);
    const QString cached_name = QString::fromStdString(cached.string());
    {
        // No check for existence is needed: a PNG that is absent or damaged reads as a null image
        // and is made again below.
        QImageReader reader(cached_name, "png");
        QImage image = reader.read();
        if (!image.isNull() && matches(image, uri, mtime)) return {Outcome::Cached, image};
    }

    QFile opened;
    // The file may vanish between stat and open, so ENOENT still means Missing here.
    if (!open_for_reading(opened, file)) return {errno == ENOENT ? Outcome::Missing : Outcome::Unreadable, {}};
    QImageReader source(&opened);
    // Turns the image as its orientation data says. size() below is the size before turning, but
    // the bounding box is square, so the result fits either way: 4000x3000 at edge 256 is scaled
    // to 256x192 and may then turn into 192x256.
    source.setAutoTransform(true);
    const QSize full = source.size();
    const int edge = static_cast<int>(size);
    if (full.isValid() && (full.width() > edge || full.height() > edge)) {
        // Decoders that can (JPEG) decode straight at the smaller size.
        source.setScaledSize(full.scaled(edge, edge, Qt::KeepAspectRatio));
    }
    QImage image = source.read();
    if (image.isNull()) return {Outcome::Unreadable, {}};
    // Catches images whose size the reader could not tell beforehand. Smaller images are never
    // enlarged.
    if (image.width() > edge || image.height() > edge) {
        image = image.scaled(edge, edge, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    image.setText(QStringLiteral("Thumb::URI"), QString::fromUtf8(uri));
    image.setText(QStringLiteral("Thumb::MTime"), QString::number(mtime));
    image.setText(QStringLiteral("Thumb::Size"), QString::number(static_cast<qint64>(info.st_size)));
    // These record the source's dimensions, not the thumbnail's.
    if (full.isValid()) {
        image.setText(QStringLiteral("Thumb::Image::Width"), QString::number(full.width()));
        image.setText(QStringLiteral("Thumb::Image::Height"), QString::number(full.height()));
    }
    image.setText(QStringLiteral("Software"), QStringLiteral("Zorblax Me"));

    // The cache is private to the user (0700 folders, 0600 files); a cache that
    // cannot be written still gives the thumbnail.
    const QString folder = QString::fromStdString(cached.parent_path().string());
    if (QDir().mkpath(folder)) {
        QFile::setPermissions(QString::fromStdString(root_.string()),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QSaveFile out(cached_name);
        if (out.open(QIODevice::WriteOnly)) {
            // Set before any image data is written, so the file is already private when commit()
            // renames it into place.
            out.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
            QImageWriter writer(&out, "png");
            // A failed encode is cancelled, which leaves any earlier thumbnail at this path as it
            // was.
            if (writer.write(image)) out.commit();
            else out.cancelWriting();
        }
    }
    return {Outcome::Made, image};
}

}  // namespace zorblax
