/*
 * Checks how a path chosen in the save dialog becomes a file path and format, and which file name
 * is suggested for a given time. The first part runs from a table, one test per row; the second
 * uses a fixed local time.
 */
#include "imageio/save_target.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>

using namespace zorblax;

namespace {

struct TargetCase {
    const char* name;
    std::string chosen;
    std::string path;
    ImageFileFormat format;
    // Also true when .jpg was added, as in JpegFilterNoEndingGetsJpg.
    bool appended;
    // Rows that leave out this last value use the PNG filter.
    ImageFileFormat filter = ImageFileFormat::Png;  // the filter chosen in the dialog
};

// A known ending beats the filter, in upper or lower case. The filter decides only when the name
// has no ending: with the JPEG filter, picture becomes picture.jpg, but picture.bmp becomes
// picture.bmp.png.
const TargetCase kTargets[] = {
    {"Png", "/d/picture.png", "/d/picture.png", ImageFileFormat::Png, false},
    {"UpperCasePng", "/d/PICTURE.PNG", "/d/PICTURE.PNG", ImageFileFormat::Png, false},
    {"Jpg", "/d/photo.jpg", "/d/photo.jpg", ImageFileFormat::Jpeg, false},
    {"UpperCaseJpeg", "/d/photo.JPEG", "/d/photo.JPEG", ImageFileFormat::Jpeg, false},
    {"MixedCaseJpg", "/d/photo.JpG", "/d/photo.JpG", ImageFileFormat::Jpeg, false},
    {"OtherEndingGetsPng", "/d/picture.bmp", "/d/picture.bmp.png", ImageFileFormat::Png, true},
    {"NoEndingGetsPng", "/d/picture", "/d/picture.png", ImageFileFormat::Png, true},
    {"JpgInsideTheNameOnly", "/d/a.jpg.txt", "/d/a.jpg.txt.png", ImageFileFormat::Png, true},
    {"NonAsciiName", "/d/bild_\xC3\xA4\xC3\xB6_\xE7\x94\xBB.Jpeg", "/d/bild_\xC3\xA4\xC3\xB6_\xE7\x94\xBB.Jpeg",
     ImageFileFormat::Jpeg, false},
    {"JpegFilterNoEndingGetsJpg", "/d/picture", "/d/picture.jpg", ImageFileFormat::Jpeg, true, ImageFileFormat::Jpeg},
    {"JpegFilterDotInFolderOnly", "/d.x/picture", "/d.x/picture.jpg", ImageFileFormat::Jpeg, true,
     ImageFileFormat::Jpeg},
    {"JpegFilterKeepsPngEnding", "/d/picture.png", "/d/picture.png", ImageFileFormat::Png, false,
     ImageFileFormat::Jpeg},
    {"JpegFilterOtherEndingGetsPng", "/d/picture.bmp", "/d/picture.bmp.png", ImageFileFormat::Png, true,
     ImageFileFormat::Jpeg},
};

class SaveTargetFor : public ::testing::TestWithParam<TargetCase> {};

TEST_P(SaveTargetFor, ChoosesFormatAndPath) {
    const auto& c = GetParam();
    const SaveTarget target = save_target_for(c.chosen, c.filter);
    EXPECT_EQ(target.path.string(), c.path);
    EXPECT_EQ(target.format, c.format);
    EXPECT_EQ(target.png_appended, c.appended);
}

INSTANTIATE_TEST_SUITE_P(Paths, SaveTargetFor, ::testing::ValuesIn(kTargets),
                         [](const auto& info) { return std::string(info.param.name); });

// Month, day, hour, minute and second are all below ten, so a missing leading zero would show in
// the name.
TEST(SuggestedSaveName, UsesLocalTimeWithTwoDigitFields) {
    std::tm when{};
    when.tm_year = 2024 - 1900;
    when.tm_mon = 2;  // March
    when.tm_mday = 5;
    when.tm_hour = 7;
    when.tm_min = 8;
    when.tm_sec = 9;
    // Lets mktime work out whether daylight saving applies; a fixed value could shift the hour in
    // some time zones.
    when.tm_isdst = -1;
    // mktime reads the fields as local time, so the expected name does not depend on the machine's
    // time zone.
    const auto now = std::chrono::system_clock::from_time_t(std::mktime(&when));
    EXPECT_EQ(suggested_save_name(now), "ai_generated_image_20240305_070809.png");
}

}  // namespace
