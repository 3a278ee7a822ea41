/*
 * Checks how a folder of saved images is taken into the gallery. add_folder_to_gallery() first
 * deals with leftovers of interrupted saves, then picks files by the app's naming pattern, skips
 * paths already recorded, and adds those that decode. Details come from the file name, the picture
 * and an optional reader function; progress and cancelling go through a callback and a flag. The
 * tests put real pictures, broken files and partial files in a folder, run the scan, and compare
 * its counts with the rows in the database.
 */
#include "gallery/folder_scan.h"
#include "gallery/gallery_database.h"
#include "gallery_fixture.h"
#include "imageio/image_metadata.h"

#include <QDateTime>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>

namespace zorblax::test {
namespace {

// Keeps the pictures in a subfolder, apart from the database file, so listings of the folder hold
// only what a test or the scan put there.
class FolderScanTest : public GalleryTestBase {
protected:
    void SetUp() override {
        folder_ = root() / "pictures";
        std::filesystem::create_directories(folder_);
        ASSERT_TRUE(db_.open(database_file()).usable());
    }
    void image(const std::string& name) {
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(Qt::green);
        // The format is passed explicitly because Qt would otherwise guess it from the suffix, and
        // a name such as "x.png.part" gives it nothing to go by. Names that do not end in .jpg get
        // PNG data.
        picture.save(QString::fromStdString((folder_ / name).string()), name.ends_with(".jpg") ? "jpg" : "png");
    }
    std::filesystem::path folder_;
    GalleryDatabase db_;
};

struct NameCase {
    const char* name;
    bool app_image;
};
// The whole name has to match. A number after the time, as in "-3", is allowed; the ending .jpeg,
// another word before the @, a date of seven digits, and text before or after the name are not.
const NameCase kNames[] = {
    {"image-generator-custom@20261215_101500.png", true},
    {"image-generator-zorblax@20261215_101500-3.jpg", true},
    {"image-generator-custom@20261215_101500.jpeg", false},
    {"image-generator-other@20261215_101500.png", false},
    {"image-generator-custom@2026121_101500.png", false},
    {"my image-generator-custom@20261215_101500.png", false},
    {"image-generator-custom@20261215_101500.png.part", false},
};

// Only the app's own names count.
TEST(AppImageNames, RecognisesTheAppsNames) {
    for (const auto& c : kNames) EXPECT_EQ(is_app_image_name(c.name), c.app_image) << c.name;
}

// The scan adds what is not there yet, with what the name and the file tell.
TEST_F(FolderScanTest, AddsNewImagesWithTheirDetails) {
    for (const auto& c : kNames) image(c.name);
    const std::string known = (folder_ / "image-generator-custom@20261215_101500.png").string();
    // Recorded before the scan with a prompt of its own, so an overwrite or a second row for this
    // path would be noticed.
    db_.add(sample_record(known, "already here"));

    std::vector<std::pair<int, int>> steps;
    CancelFlag cancel;
    // Stands in for a reader of the file's own text and fills two fields. The others checked below
    // must then come from the name and the picture.
    const auto read = [](const std::filesystem::path&, GalleryRecord& r) {
        r.prompt = "a prompt from the file";
        r.service = "huggingface";
    };
    const FolderScanResult result = add_folder_to_gallery(
        db_, folder_, read, [&](int done, int total) { steps.emplace_back(done, total); }, cancel);
    // Seven files are there and two names match. One of those is already known, so one is added.
    EXPECT_EQ(result.found, 2);
    EXPECT_EQ(result.added, 1);
    EXPECT_FALSE(result.cancelled);
    // Unlike the figure export, the scan reports 0 of 2 before it starts. The known file counts as
    // a step too, so the total is always reached.
    EXPECT_EQ(steps, (std::vector<std::pair<int, int>>{{0, 2}, {1, 2}, {2, 2}}));

    PlainSql sql(database_file());
    // Only the name with "zorblax@" fits the pattern, which picks the newly added row. That same
    // part of the name sets zorblax_run to 1.
    const auto rows = sql.rows("SELECT prompt, service, format, width, height, zorblax_run, created_ms FROM images "
                               "WHERE path LIKE '%zorblax@%'");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].toString(), "a prompt from the file");
    EXPECT_EQ(rows[0][1].toString(), "huggingface");
    EXPECT_EQ(rows[0][2].toString(), "jpg");
    EXPECT_EQ(rows[0][3].toInt(), 64);
    EXPECT_EQ(rows[0][4].toInt(), 48);
    EXPECT_EQ(rows[0][5].toInt(), 1);
    // fromString() without a zone gives local time, so the time in the file name is read as local
    // time and stored as UTC milliseconds.
    EXPECT_EQ(rows[0][6].toLongLong(),
              QDateTime::fromString("20261215_101500", "yyyyMMdd_HHmmss").toMSecsSinceEpoch());
    EXPECT_EQ(sql.value("SELECT prompt FROM images WHERE path = ?", {QString::fromStdString(known)}).toString(),
              "already here");

    // A second scan finds nothing new.
    EXPECT_EQ(add_folder_to_gallery(db_, folder_, read, nullptr, cancel).added, 0);
}

// The app's reader takes the prompt and picks from the file's parameters text.
TEST_F(FolderScanTest, ReadsTheParametersTheAppWrote) {
    QImage picture(32, 32, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ImageStory parameters;
    // Quotes, commas and colons would break a reader that simply splits the parameters text at
    // such characters.
    parameters.prompt = "a \"quoted\" prompt, with commas: and colons";
    parameters.service = "dalle";
    parameters.model = "dall-e-3";
    parameters.seed = 7;
    parameters.domain = "Physics";
    parameters.style = "Cubism";
    parameters.prompt_type = "enhanced";
    parameters.zorblax_run = true;
    parameters.negative_prompt = "blurry";
    parameters.quality = "hd";
    const auto file = folder_ / "image-generator-zorblax@20261215_101500.jpg";
    write_image_file(picture, file, ImageFileFormat::Jpeg, parameters);
    std::ofstream(folder_ / "image-generator-custom@20261215_101501.png") << "not really a png";

    CancelFlag cancel;
    const FolderScanResult result = add_folder_to_gallery(db_, folder_, read_image_details, nullptr, cancel);
    EXPECT_EQ(result.added, 1);
    EXPECT_EQ(result.unreadable, 1);  // the text under an image name
    PlainSql sql(database_file());
    const auto rows = sql.rows("SELECT prompt, service, model, seed, domain, style, prompt_type, zorblax_run, "
                               "negative_prompt, quality, shape FROM images WHERE path = ?",
                               {QString::fromStdString(file.string())});
    ASSERT_EQ(rows.size(), 1u);
    // In the order of the selected columns. The shape was never set above; "1:1" fits the 32 by 32
    // picture.
    const QVariantList expected = {QString::fromStdString(parameters.prompt), "dalle", "dall-e-3", 7, "Physics",
                                   "Cubism", "enhanced", 1, "blurry", "hd", "1:1"};
    // QVariant compares numbers by value, so the int 7 here equals the wider integer a database
    // column may return.
    EXPECT_EQ(rows[0], expected);
}

// Cancelling stops between files; what was added stays.
TEST_F(FolderScanTest, CancelStopsBetweenFiles) {
    // Counting from 10 keeps the time at six digits, 101510 to 101514, so all five names match the
    // pattern without padding.
    for (int i = 0; i < 5; ++i) image("image-generator-custom@20261215_1015" + std::to_string(10 + i) + ".png");
    CancelFlag cancel;
    const FolderScanResult result = add_folder_to_gallery(
        db_, folder_, nullptr, [&](int done, int) { if (done == 2) cancel.cancel(); }, cancel);
    // The flag is raised in the callback after the second file and noticed before the third. The
    // rows written until then are not rolled back.
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.added, 2);
    EXPECT_EQ(PlainSql(database_file()).value("SELECT count(*) FROM images").toInt(), 2);
}

// A save killed before its last step leaves a hidden ".part" file. The app's own
// leftovers are finished (complete: renamed, never over an existing file) or removed
// before the scan, which then records the finished image; others' files and a save
// still being made stay, and each step is told.
TEST_F(FolderScanTest, FinishesInterruptedSavesFirst) {
    // Five minutes back makes a partial file look abandoned; a recent change time marks a save
    // still in progress.
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5);
    // Turns a real picture into a leftover: writes it under its final name, reads the bytes,
    // deletes it, and stores all or the first half of them under the partial name.
    auto leftover = [&](const std::string& image_name, const std::string& part_name, bool complete) {
        image(image_name);
        std::string bytes;
        {
            std::ifstream in(folder_ / image_name, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        std::filesystem::remove(folder_ / image_name);
        std::ofstream(folder_ / part_name, std::ios::binary) << (complete ? bytes : bytes.substr(0, bytes.size() / 2));
        // Set after the temporary output stream has closed, since a later flush would renew the
        // change time.
        std::filesystem::last_write_time(folder_ / part_name, old);
    };
    leftover("image-generator-custom@20261215_101500.png", ".image-generator-custom@20261215_101500.png.0a1b2c3d.part", true);
    leftover("image-generator-zorblax@20261215_101501.jpg", ".image-generator-zorblax@20261215_101501.jpg.00000001.part", false);
    leftover("holiday.png", ".holiday.png.0a1b2c3d.part", true);
    image("image-generator-custom@20261215_101502.png");
    leftover("image-generator-custom@20261215_101502.png", ".image-generator-custom@20261215_101502.png.ffffffff.part", true);
    // Has to follow the leftover() call, which deletes the file of this name. Now the final name
    // is taken and the complete leftover must get another one.
    image("image-generator-custom@20261215_101502.png");  // the rename did happen after all: kept, the copy gets -2
    leftover("image-generator-custom@20261215_101503.png", ".image-generator-custom@20261215_101503.png.12345678.part", true);
    // Undoes the old time that leftover() gave it, so this complete file must be left alone
    // although its name is the app's.
    std::filesystem::last_write_time(folder_ / ".image-generator-custom@20261215_101503.png.12345678.part",
                                     std::filesystem::file_time_type::clock::now());  // being written now

    CancelFlag cancel;
    const FolderScanResult result = add_folder_to_gallery(db_, folder_, nullptr, nullptr, cancel);
    // Listed by file name, not in the order they were made: the "custom" files come before the
    // "zorblax" one. The files left alone are not mentioned.
    EXPECT_EQ(result.finished_saves,
              (std::vector<std::string>{
                  "Finished an interrupted save: .image-generator-custom@20261215_101500.png.0a1b2c3d.part is now "
                  "image-generator-custom@20261215_101500.png",
                  "Finished an interrupted save: .image-generator-custom@20261215_101502.png.ffffffff.part is now "
                  "image-generator-custom@20261215_101502-2.png",
                  "Removed the leftover of an interrupted save: .image-generator-zorblax@20261215_101501.jpg.00000001.part "
                  "(not a complete image)",
              }));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{
                         ".holiday.png.0a1b2c3d.part",
                         ".image-generator-custom@20261215_101503.png.12345678.part",
                         "image-generator-custom@20261215_101500.png",
                         "image-generator-custom@20261215_101502-2.png",
                         "image-generator-custom@20261215_101502.png",
                     }));
    // The two finished saves and the image that already stood under its final name.
    EXPECT_EQ(result.added, 3);
}

// Only files that decode are recorded: an empty or cut-off file under the app's name
// is counted and left out, so the gallery never shows a tile without a picture.
TEST_F(FolderScanTest, RecordsOnlyFilesThatDecode) {
    image("image-generator-custom@20261215_101500.png");
    // Opening and closing the stream at once creates an empty file.
    std::ofstream(folder_ / "image-generator-custom@20261215_101501.png");
    {
        std::ofstream out(folder_ / "image-generator-custom@20261215_101502.jpg", std::ios::binary);
        // The space after the last escape matters: a "c" directly behind it would be read as one
        // more hex digit.
        out << "\xff\xd8\xff\xe0 cut off";
    }
    CancelFlag cancel;
    const FolderScanResult result = add_folder_to_gallery(db_, folder_, nullptr, nullptr, cancel);
    // Found counts matching names before anything is decoded, so here it equals the 1 added plus
    // the 2 unreadable.
    EXPECT_EQ(result.found, 3);
    EXPECT_EQ(result.added, 1);
    EXPECT_EQ(result.unreadable, 2);
    EXPECT_TRUE(db_.contains_path((folder_ / "image-generator-custom@20261215_101500.png").string()));
    EXPECT_FALSE(db_.contains_path((folder_ / "image-generator-custom@20261215_101501.png").string()));
    EXPECT_FALSE(db_.contains_path((folder_ / "image-generator-custom@20261215_101502.jpg").string()));
}

}  // namespace
}  // namespace zorblax::test
