#include "imageio/image.h"

#include "support/core/fake_server.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

using namespace zorblax;

namespace {

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// Qt's reader turns a JPEG that stops early into a mostly grey picture and calls it a
// success; such data must fail like a truncated PNG does.
TEST(DecodeImage, JpegCutShortFailsWhereverItEnds) {
    const std::string whole = test::jpeg_bytes(64, 48);
    ASSERT_FALSE(decode_image(whole).isNull());
    for (const std::size_t keep : {whole.size() / 3, whole.size() / 2, whole.size() - 40, whole.size() - 1}) {
        EXPECT_THROW(decode_image(whole.substr(0, keep)), ImageError) << keep << " of " << whole.size();
    }
    const std::string png = test::png_bytes(64, 48);
    EXPECT_THROW(decode_image(png.substr(0, png.size() / 2)), ImageError);
}

TEST(DecodeImage, JpegWithPaddingAfterItsEndDecodes) {
    EXPECT_EQ(decode_image(test::jpeg_bytes(16, 12) + std::string(3, '\0') + "\r\n").size(), QSize(16, 12));
}

// A photo whose EXIF says it was taken turned a quarter comes out the right way up, as
// the gallery and its thumbnails show it.
TEST(DecodeImage, JpegComesOutTheWayItsOrientationSays) {
    const std::string upright = test::jpeg_bytes(40, 20);
    // A big-endian TIFF block whose one entry is Orientation (0x0112) = 6.
    const std::string tiff("MM\0\x2a\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0", 26);
    const std::string exif = std::string("Exif\0\0", 6) + tiff;
    const std::string segment = std::string("\xff\xe1") + char((exif.size() + 2) >> 8) + char((exif.size() + 2) & 0xff) + exif;
    EXPECT_EQ(decode_image(upright.substr(0, 2) + segment + upright.substr(2)).size(), QSize(20, 40));
    EXPECT_EQ(decode_image(upright).size(), QSize(40, 20));
}

// Two writers that want the same name both keep their file: each claims a name in
// one step and moves on to the next suffix when it is taken.
TEST(WriteFileToFreeName, RacingWritersNeverReplaceEachOther) {
    QTemporaryDir dir;
    const std::filesystem::path target = dir.filePath("image-generator-custom@20250314_093005.png").toStdString();
    constexpr int kPerWriter = 40;
    std::vector<std::filesystem::path> written[2];
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < kPerWriter; ++i) {
                written[w].push_back(write_file_to_free_name("writer " + std::to_string(w) + " image " + std::to_string(i), target));
            }
        });
    }
    for (auto& writer : writers) writer.join();

    std::set<std::filesystem::path> all;
    for (int w = 0; w < 2; ++w) {
        for (int i = 0; i < kPerWriter; ++i) {
            EXPECT_EQ(read_all(written[w][i]), "writer " + std::to_string(w) + " image " + std::to_string(i));
            all.insert(written[w][i]);
        }
    }
    EXPECT_EQ(all.size(), 2u * kPerWriter);
    EXPECT_EQ(names_in(dir.path().toStdString()).size(), 2u * kPerWriter) << "no temporary file is left";
    EXPECT_TRUE(all.count(target));
    EXPECT_TRUE(all.count(target.parent_path() / "image-generator-custom@20250314_093005-80.png"));
}

TEST(WriteFileToFreeName, ReplacingWriteKeepsOneFile) {
    QTemporaryDir dir;
    const std::filesystem::path target = dir.filePath("chosen.png").toStdString();
    write_file_atomically("first", target);
    write_file_atomically("second", target);
    EXPECT_EQ(read_all(target), "second");
    EXPECT_EQ(names_in(dir.path().toStdString()), std::vector<std::string>{"chosen.png"});
}

namespace {

/** A 64 KiB file system of its own, where a larger file cannot fit. Needs the right
 *  to mount; skipped without it. */
class FullDisk : public ::testing::Test {
protected:
    void SetUp() override {
        if (::mount("tmpfs", dir.path().toUtf8().constData(), "tmpfs", 0, "size=64k") != 0) {
            GTEST_SKIP() << "no permission to mount a small file system";
        }
        mounted = true;
    }
    void TearDown() override {
        if (mounted) ::umount(dir.path().toUtf8().constData());
    }
    std::filesystem::path in_dir(const std::string& name) const { return dir.filePath(QString::fromStdString(name)).toStdString(); }

    QTemporaryDir dir;
    bool mounted = false;
};

}  // namespace

TEST_F(FullDisk, WritingSaysTheSystemsReasonAndLeavesNothing) {
    const std::string big(256 * 1024, 'x');
    for (int replacing = 0; replacing < 2; ++replacing) {
        try {
            if (replacing) {
                write_file_atomically(big, in_dir("saved.png"));
            } else {
                write_file_to_free_name(big, in_dir("auto.png"));
            }
            ADD_FAILURE() << "a file larger than the disk was written";
        } catch (const ImageError& e) {
            EXPECT_NE(std::string(e.what()).find("No space left on device"), std::string::npos) << e.what();
        }
    }
    EXPECT_TRUE(names_in(dir.path().toStdString()).empty());
}
