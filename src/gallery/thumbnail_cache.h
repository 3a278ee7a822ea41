#pragma once

#include <QImage>
#include <QString>

#include <filesystem>

namespace zorblax {

/** The two sizes of the shared thumbnail cache: the longer side in pixels. */
enum class ThumbnailSize { Normal = 128, Large = 256 };

/** Thumbnails in the freedesktop.org shared cache ($XDG_CACHE_HOME/thumbnails/normal
 *  and large): PNG files named after the MD5 of the image's file URI, carrying
 *  Thumb::URI and Thumb::MTime, so file managers and the app share them. A thumbnail
 *  whose URI or time does not match its image is made again. Safe to use from
 *  several threads: each thumbnail is written beside its place and renamed in. */
class ThumbnailCache {
public:
    /** The folder that holds normal/ and large/. */
    explicit ThumbnailCache(std::filesystem::path root);
    /** $XDG_CACHE_HOME/thumbnails, or ~/.cache/thumbnails. */
    static std::filesystem::path default_root();

    enum class Outcome { Cached, Made, Missing, Unreadable };
    struct Result {
        Outcome outcome = Outcome::Missing;
        QImage image;  ///< null unless Cached or Made
    };

    /** The cached thumbnail when it is valid, else a new one made and stored.
     *  A file that is not there gives Missing, one that cannot be read Unreadable.
     *  The path is as the file system gives it (its name need not be UTF-8). */
    Result thumbnail(const std::filesystem::path& file, ThumbnailSize size) const;
    Result thumbnail(const QString& file, ThumbnailSize size) const;

    /** Where the thumbnail of this file is kept. */
    std::filesystem::path thumbnail_path(const std::filesystem::path& file, ThumbnailSize size) const;
    std::filesystem::path thumbnail_path(const QString& file, ThumbnailSize size) const;

    /** The file URI that shared thumbnails are named by (MD5 of it); the bytes of a
     *  name that is not UTF-8 are percent-encoded as they are. */
    static QByteArray file_uri(const std::filesystem::path& file);
    static QByteArray file_uri(const QString& file);

private:
    std::filesystem::path root_;
};

}  // namespace zorblax
