#include "imageio/images_folder.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

using namespace zorblax;
namespace fs = std::filesystem;

namespace {

struct FolderCase {
    const char* name;
    std::optional<fs::path> command_line;
    std::string configured;
    fs::path working_dir;
    fs::path expected;
};

// The home folder is /home/u with Pictures in /home/u/Pictures (made by the test).
const FolderCase kFolders[] = {
    {"TerminalKeepsWorkingDirectory", std::nullopt, "", "/srv/work", "/srv/work"},
    {"MenuStartGoesToPictures", std::nullopt, "", "HOME", "HOME/Pictures/Zorblax Me"},
    {"SettingsFolderWins", std::nullopt, "/data/images", "HOME", "/data/images"},
    {"CommandLineWinsOverSettings", fs::path("/tmp/once"), "/data/images", "HOME", "/tmp/once"},
    {"RelativeFromWorkingDirectory", fs::path("out"), "", "/srv/work", "/srv/work/out"},
};

class ImagesFolderChoiceTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(ImagesFolderChoiceTest, PicksFolder) {
    const auto& c = GetParam();
    QTemporaryDir home;
    const fs::path h = home.path().toStdString();
    auto at_home = [&](const fs::path& p) {
        const std::string s = p.string();
        return s.starts_with("HOME") ? fs::path(h.string() + s.substr(4)) : p;
    };
    ImagesFolderChoice choice{c.command_line, c.configured, at_home(c.working_dir), h, h / "Pictures"};
    EXPECT_EQ(choose_images_folder(choice), at_home(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, ImagesFolderChoiceTest, ::testing::ValuesIn(kFolders),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PrepareImagesFolder, MakesMissingFolder) {
    QTemporaryDir dir;
    const fs::path folder = fs::path(dir.path().toStdString()) / "Pictures" / "Zorblax Me";
    EXPECT_EQ(prepare_images_folder(folder), "");
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder));  // the write test leaves nothing behind
}

TEST(PrepareImagesFolder, SaysWhyWhenNotWritable) {
    QTemporaryDir dir;
    const fs::path base = dir.path().toStdString();
    std::ofstream(base / "a-file") << "x";
    const std::string under_file = prepare_images_folder(base / "a-file" / "images");
    EXPECT_TRUE(under_file.starts_with("Images cannot be saved to " + (base / "a-file" / "images").string() + ": "))
        << under_file;
    EXPECT_NE(prepare_images_folder(base / "a-file").find("it is not a folder"), std::string::npos);
    if (::geteuid() != 0) {  // root may write into a read-only folder
        fs::create_directory(base / "locked");
        ::chmod((base / "locked").c_str(), 0500);
        EXPECT_NE(prepare_images_folder(base / "locked").find("Permission denied"), std::string::npos);
        ::chmod((base / "locked").c_str(), 0700);
    }
}

}  // namespace
