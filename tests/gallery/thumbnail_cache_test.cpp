/*
 * Checks that thumbnails are made, stored, reused and replaced in the layout that desktop file
 * managers share. Tests write a source image into the temporary home, ask the cache for a
 * thumbnail, and compare both the returned outcome and the file on disk. The cache root comes from
 * the environment that the base fixture sets, so the user's real thumbnails are not touched.
 */
#include "gallery/thumbnail_cache.h"
#include "gallery_fixture.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace zorblax::test {
namespace {

class ThumbnailCacheTest : public GalleryTestBase {
protected:
    // Fills the image with one colour, so a later pixel check can tell which source a thumbnail
    // came from.
    QString write_image(const std::string& name, int w, int h, QColor colour = Qt::red) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = QString::fromStdString((root() / name).string());
        image.save(path);
        return path;
    }
    ThumbnailCache cache_{ThumbnailCache::default_root()};
};

// Both sizes land where the shared cache puts them, named by the MD5 of the file URI,
// with the URI and modification time that file managers check.
TEST_F(ThumbnailCacheTest, MakesSpecificationThumbnails) {
    EXPECT_EQ(ThumbnailCache::default_root(), root() / "cache" / "thumbnails");
    // The space and the check mark force percent encoding: the space becomes %20, and U+2713
    // becomes its three UTF-8 bytes, %E2%9C%93.
    const QString file = write_image("a picture ✓.png", 1024, 512);
    const QByteArray uri = ThumbnailCache::file_uri(file);
    EXPECT_TRUE(uri.startsWith("file:///"));
    EXPECT_TRUE(uri.endsWith("/a%20picture%20%E2%9C%93.png")) << uri.toStdString();
    // The hash is taken over the encoded URI, so a different escaping would give another file name
    // and other programs would not find the thumbnail.
    const std::string md5 = QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex().toStdString();

    // The source is twice as wide as high, so fitting its longer side gives 128x64 and 256x128.
    for (auto [size, folder, edge] : {std::tuple{ThumbnailSize::Normal, "normal", 128},
                                      std::tuple{ThumbnailSize::Large, "large", 256}}) {
        const auto result = cache_.thumbnail(file, size);
        EXPECT_EQ(result.outcome, ThumbnailCache::Outcome::Made);
        EXPECT_EQ(result.image.size(), QSize(edge, edge / 2));
        const std::filesystem::path stored = root() / "cache" / "thumbnails" / folder / (md5 + ".png");
        EXPECT_EQ(cache_.thumbnail_path(file, size), stored);
        ASSERT_TRUE(std::filesystem::exists(stored));
        // The mask drops special bits such as set-group-ID; what remains must be exactly 0600,
        // readable and writable by the owner alone.
        EXPECT_EQ(std::filesystem::status(stored).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        QImageReader reader(QString::fromStdString(stored.string()));
        EXPECT_EQ(reader.format(), "png");
        const QImage thumbnail = reader.read();
        EXPECT_EQ(thumbnail.text("Thumb::URI").toUtf8(), uri);
        // The time is stored as text in whole seconds.
        EXPECT_EQ(thumbnail.text("Thumb::MTime"), QString::number(QFileInfo(file).lastModified().toSecsSinceEpoch()));
        // The second request must find the file just stored.
        EXPECT_EQ(cache_.thumbnail(file, size).outcome, ThumbnailCache::Outcome::Cached);
    }
}

// A valid thumbnail made by someone else is used as it is; one for an older file is made again.
TEST_F(ThumbnailCacheTest, HonoursValidAndReplacesStaleThumbnails) {
    // The source is red and the planted thumbnail blue, so the colour shows which one was
    // returned.
    const QString file = write_image("b.png", 300, 300);
    const qint64 mtime = QFileInfo(file).lastModified().toSecsSinceEpoch();
    const auto stored = cache_.thumbnail_path(file, ThumbnailSize::Normal);
    // The cache has not stored anything yet, and QImage::save does not create folders.
    std::filesystem::create_directories(stored.parent_path());
    QImage theirs(100, 100, QImage::Format_RGB32);
    theirs.fill(Qt::blue);
    theirs.setText("Thumb::URI", QString::fromUtf8(ThumbnailCache::file_uri(file)));
    theirs.setText("Thumb::MTime", QString::number(mtime));
    ASSERT_TRUE(theirs.save(QString::fromStdString(stored.string()), "png"));
    auto result = cache_.thumbnail(file, ThumbnailSize::Normal);
    EXPECT_EQ(result.outcome, ThumbnailCache::Outcome::Cached);
    EXPECT_EQ(result.image.pixelColor(5, 5), QColor(Qt::blue));

    // The URI still matches but the recorded time is 100 seconds too early, which alone must make
    // the thumbnail stale.
    theirs.setText("Thumb::MTime", QString::number(mtime - 100));
    ASSERT_TRUE(theirs.save(QString::fromStdString(stored.string()), "png"));
    result = cache_.thumbnail(file, ThumbnailSize::Normal);
    EXPECT_EQ(result.outcome, ThumbnailCache::Outcome::Made);
    EXPECT_EQ(result.image.pixelColor(5, 5), QColor(Qt::red));
    // The planted image was 100x100, so 128x128 confirms a new one scaled from the 300x300 source.
    EXPECT_EQ(result.image.size(), QSize(128, 128));
}

// Missing and unreadable files are told apart; a small image is not enlarged.
TEST_F(ThumbnailCacheTest, MissingUnreadableAndSmallFiles) {
    EXPECT_EQ(cache_.thumbnail(QString::fromStdString((root() / "gone.png").string()), ThumbnailSize::Normal).outcome,
              ThumbnailCache::Outcome::Missing);
    // The file exists and has an image extension, so it is its content that makes the outcome
    // Unreadable rather than Missing.
    std::ofstream(root() / "broken.png") << "not an image";
    EXPECT_EQ(cache_.thumbnail(QString::fromStdString((root() / "broken.png").string()), ThumbnailSize::Normal).outcome,
              ThumbnailCache::Outcome::Unreadable);
    // 40x30 already fits within 256 pixels, so the size stays as it is.
    EXPECT_EQ(cache_.thumbnail(write_image("small.png", 40, 30), ThumbnailSize::Large).image.size(), QSize(40, 30));
}

}  // namespace
}  // namespace zorblax::test
