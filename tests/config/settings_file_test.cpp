#include "config/settings_file.h"
#include "config/settings_sources.h"

#include "support/core/scoped_env.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace zorblax;
namespace fs = std::filesystem;

namespace {

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

void write_text(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

class SettingsFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir_;
    fs::path file_ = fs::path(dir_.path().toStdString()) / "zorblax-me" / "settings.env";
};

struct UpdateCase {
    const char* name;
    std::string before;
    std::map<std::string, std::optional<std::string>> changes;
    std::string after;
};

const UpdateCase kUpdates[] = {
    {"NewFile", "", {{"OPENAI_API_KEY", "sk-1"}}, "OPENAI_API_KEY=sk-1\n"},
    {"ReplacesInPlaceKeepsTheRest", "# mine\nA=1\nOPENAI_API_KEY=old\nB=2\n", {{"OPENAI_API_KEY", "new"}},
     "# mine\nA=1\nOPENAI_API_KEY=new\nB=2\n"},
    {"DuplicatesCollapse", "X=1\nX=2\nY=3\n", {{"X", "9"}}, "X=9\nY=3\n"},
    {"RemovesName", "X=1\nY=2\n", {{"X", std::nullopt}}, "Y=2\n"},
    {"GarbageAndForeignLinesKept", "no equals here\nBAD KEY=1\n\"Q\"=2\ncaf\xE9=3\n", {{"X", "1"}},
     "no equals here\nBAD KEY=1\n\"Q\"=2\ncaf\xE9=3\nX=1\n"},
    {"CrlfFileStaysCrlf", "A=1\r\nX=old\r\n", {{"X", "new"}, {"Y", "2"}}, "A=1\r\nX=new\r\nY=2\r\n"},
    {"LastLineWithoutBreak", "A=1", {{"X", "2"}}, "A=1\nX=2\n"},
    {"SpacesAreQuoted", "", {{"X", "a b # c"}}, "X=\"a b # c\"\n"},
    {"QuoteInValueStaysPlain", "", {{"X", "say \"hi\" now"}}, "X=say \"hi\" now\n"},
    {"LeadingDoubleQuoteSingleQuoted", "", {{"X", "\"hi\" # x"}}, "X='\"hi\" # x'\n"},
    {"ExportedLineReplaced", "export X=1\n", {{"X", "2"}}, "X=2\n"},
};

class SettingsFileUpdate : public SettingsFileTest, public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(SettingsFileUpdate, WritesExpectedTextAndReadsBack) {
    const auto& c = GetParam();
    if (!c.before.empty()) write_text(file_, c.before);
    update_settings_file(file_, c.changes);
    EXPECT_EQ(read_text(file_), c.after);
    const auto values = read_settings_file(file_);
    for (const auto& [name, value] : c.changes) {
        if (value) {
            EXPECT_EQ(values.at(name), *value) << name;
        } else {
            EXPECT_FALSE(values.contains(name)) << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsFileUpdate, ::testing::ValuesIn(kUpdates),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsFileTest, FileIsPrivateAndFolderMade) {
    update_settings_file(file_, {{"OPENAI_API_KEY", "sk-secret"}});
    struct stat info{};
    ASSERT_EQ(::stat(file_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file_.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A file the user had left readable to others becomes private on the next save.
    ::chmod(file_.c_str(), 0644);
    update_settings_file(file_, {{"OPENAI_API_KEY", "sk-other"}});
    ASSERT_EQ(::stat(file_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(SettingsFileTest, UnwritableFolderSaysWhyAndLeavesFileAlone) {
    if (::geteuid() == 0) {
        // root writes anywhere; a folder in place of a file still refuses.
        write_text(file_, "A=1\n");
        const fs::path blocked = file_.parent_path() / "blocked";
        write_text(blocked, "a file where a folder should be");
        try {
            update_settings_file(blocked / "settings.env", {{"X", "1"}});
            FAIL() << "no error";
        } catch (const SettingsFileError& e) {
            EXPECT_NE(std::string(e.what()).find((blocked / "settings.env").string()), std::string::npos);
            EXPECT_NE(std::string(e.what()).find("Not a directory"), std::string::npos) << e.what();
        }
        return;
    }
    write_text(file_, "A=1\n");
    ::chmod(file_.parent_path().c_str(), 0500);
    try {
        update_settings_file(file_, {{"OPENAI_API_KEY", "sk-secret"}});
        FAIL() << "no error";
    } catch (const SettingsFileError& e) {
        EXPECT_NE(std::string(e.what()).find("Permission denied"), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).find("sk-secret"), std::string::npos);
    }
    ::chmod(file_.parent_path().c_str(), 0700);
    EXPECT_EQ(read_text(file_), "A=1\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(file_.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(SettingsFileTest, ValueThatNoLineCanHoldIsRefusedBeforeWriting) {
    write_text(file_, "A=1\n");
    EXPECT_THROW(update_settings_file(file_, {{"X", "two\nlines"}}), SettingsFileError);
    EXPECT_THROW(update_settings_file(file_, {{"X", "\"a\" b'"}}), SettingsFileError);
    EXPECT_EQ(read_text(file_), "A=1\n");
}

TEST(UserSettingsFile, FollowsXdgConfigHome) {
    test::ScopedEnv env;
    env.set("XDG_CONFIG_HOME", "/tmp/cfg");
    EXPECT_EQ(user_settings_file(), fs::path("/tmp/cfg/zorblax-me/settings.env"));
    env.set("XDG_CONFIG_HOME", "relative");  // not absolute: ignored, as the XDG rules say
    env.set("HOME", "/home/someone");
    EXPECT_EQ(user_settings_file(), fs::path("/home/someone/.config/zorblax-me/settings.env"));
}

// Environment beats .env, .env beats the user file; Save applies the user file at once
// wherever it is not overridden.
TEST_F(SettingsFileTest, SourcesWinInOrderAndSaveApplies) {
    const fs::path dotenv = file_.parent_path().parent_path() / ".env";
    write_text(dotenv, "ZX_DOTENV=from-dotenv\nZX_BOTH=from-dotenv\n");
    write_text(file_, "ZX_BOTH=from-user\nZX_USER=from-user\nZX_ENV=from-user\n");
    test::ScopedEnv env;
    for (auto name : {"ZX_DOTENV", "ZX_BOTH", "ZX_USER", "ZX_NEW", "ZX_GONE"}) env.unset(name);
    env.set("ZX_ENV", "from-env");

    SettingsSources sources(dotenv, file_);
    sources.load();
    EXPECT_STREQ(std::getenv("ZX_ENV"), "from-env");
    EXPECT_STREQ(std::getenv("ZX_BOTH"), "from-dotenv");
    EXPECT_STREQ(std::getenv("ZX_USER"), "from-user");
    EXPECT_EQ(sources.origin("ZX_ENV"), SettingOrigin::Environment);
    EXPECT_EQ(sources.origin("ZX_BOTH"), SettingOrigin::WorkingDirectoryFile);
    EXPECT_EQ(sources.origin("ZX_USER"), SettingOrigin::UserFile);
    EXPECT_EQ(sources.origin("ZX_NEW"), SettingOrigin::Unset);

    update_settings_file(file_, {{"ZX_ENV", "saved"}, {"ZX_BOTH", "saved"}, {"ZX_USER", std::nullopt},
                                 {"ZX_NEW", "saved"}});
    sources.apply_user_file();
    EXPECT_STREQ(std::getenv("ZX_ENV"), "from-env");
    EXPECT_STREQ(std::getenv("ZX_BOTH"), "from-dotenv");
    EXPECT_EQ(std::getenv("ZX_USER"), nullptr);
    EXPECT_STREQ(std::getenv("ZX_NEW"), "saved");
    EXPECT_EQ(sources.origin("ZX_NEW"), SettingOrigin::UserFile);
    EXPECT_EQ(sources.origin("ZX_USER"), SettingOrigin::Unset);
}

}  // namespace
