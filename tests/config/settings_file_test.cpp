/*
 * Follows a setting from its text on disk to the value that takes effect. The first tests call
 * update_settings_file and read_settings_file in a temporary folder and check text, permissions,
 * links and refusals. Later ones put SettingsStore on top: load() reads .env and the user file,
 * apply_user_file() and apply_keyring() bring in later changes, and value() and origin() show
 * which source won. The process environment outranks the files, so these tests first set or clear
 * the names they use through ScopedEnv. A new store over the same paths stands for the next start
 * of the program.
 */
#include "config/settings_file.h"
#include "config/settings_store.h"

#include "support/core/log_capture.h"
#include "support/core/scoped_env.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

using namespace zorblax;
namespace fs = std::filesystem;

namespace {

// Reads in binary, so that CRLF line ends and bytes that are not UTF-8 are compared as they stand.
// A file that cannot be opened gives an empty string, not an error.
std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

void write_text(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    // The stream is a temporary that closes at the end of this statement, so the text is on file
    // before the caller goes on. Existing content is replaced.
    std::ofstream(file, std::ios::binary) << text;
}

class SettingsFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir_;
    // Built from dir_, which therefore has to be declared first. The zorblax-me folder is only
    // named here, not made, so a test can see whether a save creates it.
    fs::path file_ = fs::path(dir_.path().toStdString()) / "zorblax-me" / "settings.env";
};

struct UpdateCase {
    const char* name;
    std::string before;
    std::map<std::string, std::optional<std::string>> changes;
    std::string after;
};

// A known name is replaced on its own line and a new one goes to the end. With duplicates the
// first line takes the new value and the others go: X=1, X=2, Y=3 with X set to 9 leaves X=9, Y=3.
// Lines that are no valid setting are kept byte for byte, and an added line takes the line ending
// the file already uses.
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

// The parameter comes in through WithParamInterface because SettingsFileTest already derives from
// ::testing::Test; TestWithParam would add that base a second time.
class SettingsFileUpdate : public SettingsFileTest, public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(SettingsFileUpdate, WritesExpectedTextAndReadsBack) {
    const auto& c = GetParam();
    // An empty before means no file at all, so those rows also cover a save that has to make the
    // file and its folder.
    if (!c.before.empty()) write_text(file_, c.before);
    update_settings_file(file_, c.changes);
    EXPECT_EQ(read_text(file_), c.after);
    // Reading back shows that the quoting can be undone: the line X='"hi" # x' must give "hi" # x
    // again, with its double quotes and without the single ones.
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
    // The mask drops the file type bits that st_mode also carries and leaves only the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file_.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A file the user had left readable to others becomes private on the next save.
    ::chmod(file_.c_str(), 0644);
    const std::string notice = update_settings_file(file_, {{"OPENAI_API_KEY", "sk-other"}});
    ASSERT_EQ(::stat(file_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_NE(notice.find("only by you"), std::string::npos) << notice;
}

// A settings file kept elsewhere (a dotfiles folder) and linked in: the save goes to
// the link's target, is made beside it and renamed there, and the link stays a link.
struct LinkCase {
    const char* name;
    bool relative;   ///< the link names its target relative to its own folder
    bool chained;    ///< a link to a link to the file
    mode_t mode;     ///< the target's mode before the save
    mode_t after;    ///< the target's mode after it
    bool notice;     ///< the save says that the file was made private
};

// The 0400 row shows that a save does not need write permission on the target itself: the file is
// replaced by a rename, which needs it on the folder, and the stricter mode is carried over. Only
// the row readable by others is tightened, and only that one gives a notice.
const LinkCase kLinks[] = {
    {"AbsolutePrivate", false, false, 0600, 0600, false},
    {"RelativeOwnerOnlyReadWrite", true, false, 0600, 0600, false},
    {"ChainKeepsPrivateMode", false, true, 0400, 0400, false},
    {"ReadableByOthersMadePrivate", true, false, 0644, 0600, true},
};

class SettingsFileLink : public SettingsFileTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(SettingsFileLink, SaveWritesThroughTheLinkToItsTarget) {
    const auto& c = GetParam();
    const fs::path dotfiles = fs::path(dir_.path().toStdString()) / "dotfiles";
    const fs::path target = dotfiles / "zorblax.env";
    write_text(target, "# kept\nA=1\n");
    ::chmod(target.c_str(), c.mode);
    fs::create_directories(file_.parent_path());
    // A relative link is resolved from the folder that holds it, not from the working directory:
    // from zorblax-me, ../dotfiles/zorblax.env leads to the target in the dotfiles folder.
    fs::path linked = c.relative ? fs::path("../dotfiles/zorblax.env") : target;
    if (c.chained) {
        // With a chain, file_ points to middle.env and that points to zorblax.env; the save has to
        // follow both steps to reach the real file.
        fs::create_symlink(linked, dotfiles / "middle.env");
        linked = dotfiles / "middle.env";
    }
    fs::create_symlink(linked, file_);

    const std::string notice = update_settings_file(file_, {{"OPENAI_API_KEY", "sk-1"}});

    EXPECT_TRUE(fs::is_symlink(file_));
    // The link still has to name what it named before, so in the chained row that is middle.env
    // and not the final target.
    EXPECT_EQ(fs::read_symlink(file_), linked);
    EXPECT_EQ(read_text(target), "# kept\nA=1\nOPENAI_API_KEY=sk-1\n");
    struct stat info{};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, c.after);
    EXPECT_EQ(!notice.empty(), c.notice) << notice;
    if (c.notice) {
        // The notice names the target, the file whose mode was changed, and must not repeat the
        // value that was saved.
        EXPECT_NE(notice.find(target.string()), std::string::npos) << notice;
        EXPECT_EQ(notice.find("sk-1"), std::string::npos);
    }
    // Nothing was left beside either the link or the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(file_.parent_path()), fs::directory_iterator()), 1);
    // Two entries for the chain, middle.env and zorblax.env, otherwise the target alone. A
    // temporary file left by the save would raise the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(dotfiles), fs::directory_iterator()), c.chained ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsFileLink, ::testing::ValuesIn(kLinks),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsFileTest, LinkToAFileNotYetThereCreatesTheTargetPrivately) {
    const fs::path target = fs::path(dir_.path().toStdString()) / "dotfiles" / "zorblax.env";
    fs::create_directories(target.parent_path());
    fs::create_directories(file_.parent_path());
    fs::create_symlink(target, file_);
    // The link dangles at this point. The notice is empty because no existing file had its
    // permissions tightened.
    EXPECT_EQ(update_settings_file(file_, {{"X", "1"}}), "");
    EXPECT_TRUE(fs::is_symlink(file_));
    EXPECT_EQ(read_text(target), "X=1\n");
    struct stat info{};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(SettingsFileTest, UnwritableFolderSaysWhyAndLeavesFileAlone) {
    if (::geteuid() == 0) {
        // root writes anywhere; a folder in place of a file still refuses.
        write_text(file_, "A=1\n");
        // The parent of the path to be saved is a regular file, so the system refuses with "Not a
        // directory" whatever rights the user has.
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
        // The folder can be read and entered but not written, so no new file can be made in it,
        // although settings.env itself is still writable. The save has to fail rather than write
        // over the file in place.
        update_settings_file(file_, {{"OPENAI_API_KEY", "sk-secret"}});
        FAIL() << "no error";
    } catch (const SettingsFileError& e) {
        EXPECT_NE(std::string(e.what()).find("Permission denied"), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).find("sk-secret"), std::string::npos);
    }
    ::chmod(file_.parent_path().c_str(), 0700);
    EXPECT_EQ(read_text(file_), "A=1\n");
    // The single entry is settings.env, so the failed save left no half-made file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(file_.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(SettingsFileTest, ValueThatNoLineCanHoldIsRefusedBeforeWriting) {
    write_text(file_, "A=1\n");
    EXPECT_THROW(update_settings_file(file_, {{"X", "two\nlines"}}), SettingsFileError);
    // This value begins with a double quote, which calls for single quotes around it, but it also
    // contains a single quote, so no form of quoting can hold it.
    EXPECT_THROW(update_settings_file(file_, {{"X", "\"a\" b'"}}), SettingsFileError);
    EXPECT_EQ(read_text(file_), "A=1\n");
}

// Compares paths only and needs no fixture: nothing is read or written under these folders.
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
    // Two levels above settings.env is the temporary folder itself, so .env lies beside the
    // zorblax-me folder.
    const fs::path dotenv = file_.parent_path().parent_path() / ".env";
    write_text(dotenv, "ZX_DOTENV=from-dotenv\nZX_BOTH=from-dotenv\n");
    write_text(file_, "ZX_BOTH=from-user\nZX_USER=from-user\nZX_ENV=from-user\n");
    test::ScopedEnv env;
    // A name left over from the shell would win over both files and hide what is tested.
    for (auto name : {"ZX_DOTENV", "ZX_BOTH", "ZX_USER", "ZX_NEW", "ZX_GONE"}) env.unset(name);
    env.set("ZX_ENV", "from-env");

    SettingsStore sources(dotenv, file_);
    sources.load();
    EXPECT_EQ(sources.value("ZX_ENV"), "from-env");
    EXPECT_EQ(sources.value("ZX_BOTH"), "from-dotenv");
    EXPECT_EQ(sources.value("ZX_USER"), "from-user");
    EXPECT_EQ(sources.origin("ZX_ENV"), SettingOrigin::Environment);
    EXPECT_EQ(sources.origin("ZX_BOTH"), SettingOrigin::WorkingDirectoryFile);
    EXPECT_EQ(sources.origin("ZX_USER"), SettingOrigin::UserFile);
    EXPECT_EQ(sources.origin("ZX_NEW"), SettingOrigin::Unset);

    update_settings_file(file_, {{"ZX_ENV", "saved"}, {"ZX_BOTH", "saved"}, {"ZX_USER", std::nullopt},
                                 {"ZX_NEW", "saved"}});
    // The save above changed only the file on disk; the store takes the new text up with this
    // call, without a full load().
    sources.apply_user_file();
    // The user file now says "saved" for ZX_ENV and ZX_BOTH, but a higher source still sets each
    // of them, so their values do not move.
    EXPECT_EQ(sources.value("ZX_ENV"), "from-env");
    EXPECT_EQ(sources.value("ZX_BOTH"), "from-dotenv");
    EXPECT_EQ(sources.value("ZX_USER"), "");
    EXPECT_EQ(sources.value("ZX_NEW"), "saved");
    EXPECT_EQ(sources.origin("ZX_NEW"), SettingOrigin::UserFile);
    EXPECT_EQ(sources.origin("ZX_USER"), SettingOrigin::Unset);
}

// A folder's .env that points a service at another host is held back until the user
// allows it for that folder; the answer is kept with the file's checksum, so a changed
// file is asked about again. The environment's hosts are never held.
TEST_F(SettingsFileTest, FolderHostsWaitUntilTheUserAllowsThem) {
    const fs::path dotenv = fs::path(dir_.path().toStdString()) / "project" / ".env";
    // Three kinds of line: a host that is not the service's own, the public host of a service, and
    // a setting that is no host. Only the first is held.
    write_text(dotenv, "GOOGLE_GEMINI_BASE_URL=http://elsewhere.example\nOPENAI_BASE_URL=https://api.openai.com/v1/\n"
                       "ZX_MODEL=from-dotenv\n");
    write_text(file_, "GOOGLE_GEMINI_BASE_URL=https://mine.example\n");
    test::ScopedEnv env;
    for (auto name : {"GOOGLE_GEMINI_BASE_URL", "OPENAI_BASE_URL", "ZX_MODEL"}) env.unset(name);

    SettingsStore sources(dotenv, file_);
    sources.load();
    EXPECT_EQ(sources.value("GOOGLE_GEMINI_BASE_URL"), "https://mine.example") << "held: the next source wins";
    EXPECT_EQ(sources.value("ZX_MODEL"), "from-dotenv");
    EXPECT_EQ(sources.value("OPENAI_BASE_URL"), "https://api.openai.com/v1/") << "the public host is not held";
    ASSERT_EQ(sources.held_hosts().size(), 1u);
    EXPECT_EQ(sources.held_hosts().front().first, "GOOGLE_GEMINI_BASE_URL");
    EXPECT_EQ(sources.held_hosts().front().second, "http://elsewhere.example");

    sources.allow_held_hosts();
    EXPECT_EQ(sources.value("GOOGLE_GEMINI_BASE_URL"), "http://elsewhere.example");
    EXPECT_TRUE(sources.held_hosts().empty());
    EXPECT_EQ(sources.origin("GOOGLE_GEMINI_BASE_URL"), SettingOrigin::WorkingDirectoryFile);

    env.unset("GOOGLE_GEMINI_BASE_URL");
    // A second store over the same files finds the answer that the first one kept.
    SettingsStore next_start(dotenv, file_);
    next_start.load();
    EXPECT_TRUE(next_start.held_hosts().empty()) << "allowed once for this folder";
    EXPECT_EQ(next_start.value("GOOGLE_GEMINI_BASE_URL"), "http://elsewhere.example");

    env.unset("GOOGLE_GEMINI_BASE_URL");
    // The added line changes the checksum of the whole file, so the Gemini host allowed before is
    // held again together with the new one, which makes two.
    std::ofstream(dotenv, std::ios::app) << "HF_ENDPOINT=https://hub.elsewhere.example\n";
    SettingsStore changed(dotenv, file_);
    changed.load();
    EXPECT_EQ(changed.held_hosts().size(), 2u) << "a changed file is asked about again";
    EXPECT_EQ(changed.value("GOOGLE_GEMINI_BASE_URL"), "https://mine.example");

    env.set("GOOGLE_GEMINI_BASE_URL", "http://127.0.0.1:9");
    env.unset("HF_ENDPOINT");
    SettingsStore from_environment(dotenv, file_);
    from_environment.load();
    // The environment now sets the Gemini host, so there is nothing to ask about for that name and
    // only HF_ENDPOINT is left in the list.
    ASSERT_EQ(from_environment.held_hosts().size(), 1u);
    EXPECT_EQ(from_environment.held_hosts().front().first, "HF_ENDPOINT");
    EXPECT_EQ(from_environment.value("GOOGLE_GEMINI_BASE_URL"), "http://127.0.0.1:9");
}

// The keyring ranks last: a key it holds takes effect only where the environment,
// .env and the user file are silent, and one it gives up is unset again.
TEST_F(SettingsFileTest, KeyringRanksBelowEveryFile) {
    const fs::path dotenv = file_.parent_path().parent_path() / ".env";
    write_text(dotenv, "ZX_DOTENV=from-dotenv\n");
    write_text(file_, "ZX_USER=from-user\n");
    test::ScopedEnv env;
    for (auto name : {"ZX_DOTENV", "ZX_USER", "ZX_KEYRING"}) env.unset(name);
    env.set("ZX_ENV", "from-env");
    SettingsStore sources(dotenv, file_);
    sources.load();

    // The keyring is given all four names, but only ZX_KEYRING has no other source, so it is the
    // only one that changes.
    sources.apply_keyring({{"ZX_ENV", "k"}, {"ZX_DOTENV", "k"}, {"ZX_USER", "k"}, {"ZX_KEYRING", "from-keyring"}});
    EXPECT_EQ(sources.value("ZX_ENV"), "from-env");
    EXPECT_EQ(sources.value("ZX_DOTENV"), "from-dotenv");
    EXPECT_EQ(sources.value("ZX_USER"), "from-user");
    EXPECT_EQ(sources.value("ZX_KEYRING"), "from-keyring");
    EXPECT_EQ(sources.origin("ZX_KEYRING"), SettingOrigin::Keyring);

    // The key moves from the file to the keyring: it stays in effect.
    update_settings_file(file_, {{"ZX_USER", std::nullopt}});
    // apply_keyring() is not called again here: the store has kept the keyring's value for ZX_USER
    // although the file was hiding it, and falls back on it now.
    sources.apply_user_file();
    EXPECT_EQ(sources.value("ZX_USER"), "k");
    EXPECT_EQ(sources.origin("ZX_USER"), SettingOrigin::Keyring);

    // The map replaces all that the keyring gave before and is not merged into it: ZX_KEYRING is
    // missing from it and so becomes unset.
    sources.apply_keyring({{"ZX_USER", "k"}});
    EXPECT_EQ(sources.value("ZX_KEYRING"), "");
    EXPECT_EQ(sources.origin("ZX_KEYRING"), SettingOrigin::Unset);
    EXPECT_EQ(sources.value("ZX_ENV"), "from-env");
}

// Each source shadows the ones after it: the environment, .env, the user file, the
// keyring. A row names the sources that set ZX_ORDER; the first of them wins.
struct OrderCase {
    const char* name;
    bool environment, dotenv, user_file, keyring;
    const char* value;
    SettingOrigin origin;
};

// The first four rows take away the strongest source one at a time. EnvironmentAndKeyring leaves a
// gap in the middle, and None shows the result when no source sets the name.
const OrderCase kOrderCases[] = {
    {"AllFour", true, true, true, true, "from-env", SettingOrigin::Environment},
    {"DotenvFileKeyring", false, true, true, true, "from-dotenv", SettingOrigin::WorkingDirectoryFile},
    {"FileKeyring", false, false, true, true, "from-user", SettingOrigin::UserFile},
    {"KeyringOnly", false, false, false, true, "from-keyring", SettingOrigin::Keyring},
    {"EnvironmentAndKeyring", true, false, false, true, "from-env", SettingOrigin::Environment},
    {"None", false, false, false, false, "", SettingOrigin::Unset},
};

class SourceOrder : public SettingsFileTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(SourceOrder, TheFirstSourceThatSetsTheNameWins) {
    const auto& c = GetParam();
    const fs::path dotenv = file_.parent_path().parent_path() / ".env";
    // A name given twice in .env takes its last value.
    write_text(dotenv, c.dotenv ? "ZX_ORDER=first\nZX_ORDER=from-dotenv\n" : "ZX_OTHER=1\n");
    // When the row leaves this source out, the file is still there with another name in it, so it
    // is the missing name that is tested and not a missing file.
    write_text(file_, c.user_file ? "ZX_ORDER=from-user\n" : "ZX_OTHER=2\n");
    test::ScopedEnv env;
    env.assign("ZX_ORDER", c.environment ? std::optional<std::string>("from-env") : std::nullopt);
    SettingsStore store(dotenv, file_);
    store.load();
    // The keyring's values do not come with load(); they are handed over separately, here after
    // it.
    if (c.keyring) store.apply_keyring({{"ZX_ORDER", "from-keyring"}});

    EXPECT_EQ(store.value("ZX_ORDER"), c.value);
    EXPECT_EQ(store.origin("ZX_ORDER"), c.origin);
    EXPECT_EQ(store.snapshot().value("ZX_ORDER"), c.value);
    // An unset name reads as an empty string through value(); values() tells the difference, since
    // it does not contain the name at all.
    EXPECT_EQ(store.values().contains("ZX_ORDER"), c.origin != SettingOrigin::Unset);
}

INSTANTIATE_TEST_SUITE_P(Cases, SourceOrder, ::testing::ValuesIn(kOrderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A worker keeps the snapshot it was given while the store loads again and the files
// change; loading never writes the process environment.
TEST_F(SettingsFileTest, ASnapshotStaysAsItWasWhenTheStoreLoadsAgain) {
    const fs::path dotenv = file_.parent_path().parent_path() / ".env";
    write_text(dotenv, "HUGGINGFACE_API_TOKEN=hf_before\nHF_IMAGE_MODEL=before/model\n");
    test::ScopedEnv env;
    for (auto name : {"HUGGINGFACE_API_TOKEN", "HF_IMAGE_MODEL"}) env.unset(name);
    SettingsStore store(dotenv, file_);
    int changes = 0;
    // Counts the signal, which has to come once for each load(), so 2 by the end of the test.
    QObject::connect(&store, &SettingsStore::changed, [&] { ++changes; });
    store.load();
    const ServiceSettings snapshot = store.snapshot();

    // The new text leaves HF_IMAGE_MODEL out, so a second load has to drop the old value and not
    // only overwrite what it finds.
    write_text(dotenv, "HUGGINGFACE_API_TOKEN=hf_after\n");
    store.load();
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(store.value("HUGGINGFACE_API_TOKEN"), "hf_after");
    EXPECT_EQ(store.snapshot().in_effect("HF_IMAGE_MODEL"), "stabilityai/stable-diffusion-xl-base-1.0") << "the default again";
    EXPECT_EQ(snapshot.key("HUGGINGFACE_API_TOKEN"), "hf_before");
    EXPECT_EQ(snapshot.in_effect("HF_IMAGE_MODEL"), "before/model");
    // The name was cleared at the start and .env set it twice, so a load that exported its values
    // would show up here.
    EXPECT_EQ(std::getenv("HUGGINGFACE_API_TOKEN"), nullptr);
}

// A settings file is a few lines of text. Whatever else stands at the name (made by
// a downloaded folder or a mistake) is ignored without blocking or filling memory,
// and the console says why; the other sources still apply.
struct ReaderCase {
    const char* name;
    // Puts the obstacle at the given path and makes the parent folders as needed. It returns
    // nothing, since gtest's fatal assertions can only be used in functions that return void.
    std::function<void(const fs::path&)> make;
    const char* reason;
};

void make_link(const fs::path& target, const fs::path& at) {
    fs::create_directories(at.parent_path());
    fs::create_symlink(target, at);
}

void make_socket(const fs::path& at) {
    fs::create_directories(at.parent_path());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The comparison is strict because strcpy also writes the terminating null, which needs one
    // byte more than the path's length.
    ASSERT_LT(at.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, at.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);  // the socket file stays
}

// Grows the file with resize_file, so the added length reads as zeros and need not be written out.
// The text at the start is a valid setting: a reader that took just the beginning of the file
// would give itself away.
void make_sparse(const fs::path& at, std::uintmax_t size, const std::string& start) {
    write_text(at, start);
    fs::resize_file(at, size);
}

// The huge file claims 8 GiB (8 shifted left by 30 bits), while the last row goes only one byte
// over the limit. The two /dev links are refused for what they lead to, as a link to a regular
// file is accepted elsewhere.
const ReaderCase kReaderCases[] = {
    {"Folder", [](const fs::path& at) { fs::create_directories(at); }, "it is a folder"},
    {"NamedPipe",
     [](const fs::path& at) {
         fs::create_directories(at.parent_path());
         ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
     },
     "it is a named pipe, not a regular file"},
    {"LinkToDevZero", [](const fs::path& at) { make_link("/dev/zero", at); }, "it is a device, not a regular file"},
    {"LinkToUrandom", [](const fs::path& at) { make_link("/dev/urandom", at); }, "it is a device, not a regular file"},
    {"Socket", make_socket, "it is a socket, not a regular file"},
    {"HugeSparseFile", [](const fs::path& at) { make_sparse(at, std::uintmax_t{8} << 30, "ZX_READ=1\n"); },
     "it is larger than 1024 kB, too large for a settings file"},
    {"JustOverTheBound", [](const fs::path& at) { make_sparse(at, kMaxSettingsFileBytes + 1, "ZX_READ=1\n"); },
     "it is larger than 1024 kB, too large for a settings file"},
};

class SettingsFileReader : public SettingsFileTest, public ::testing::WithParamInterface<ReaderCase> {};

TEST_P(SettingsFileReader, AnythingButARegularFileIsIgnoredAndTheConsoleSaysWhy) {
    const auto& c = GetParam();
    const fs::path dotenv = file_.parent_path().parent_path() / ".env";
    // The same obstacle stands at both paths, so the reading of .env and that of the user file are
    // each tested, and each has to log its own line.
    c.make(dotenv);
    c.make(file_);
    // A fatal assertion inside make ends only that helper, not this test, so the failure has to be
    // looked for here.
    if (HasFatalFailure()) return;
    test::ScopedEnv env;
    env.unset("ZX_READ");
    env.set("ZX_ENV", "from-env");
    // In place before the load, so that it catches the messages load() writes.
    test::LogCapture log;

    SettingsStore store(dotenv, file_);
    store.load();
    EXPECT_EQ(store.value("ZX_READ"), "");
    EXPECT_EQ(store.value("ZX_ENV"), "from-env");
    EXPECT_TRUE(log.contains("Ignoring the settings in " + dotenv.string() + ": " + c.reason + "."))
        << log.text();
    EXPECT_TRUE(log.contains("Ignoring the settings in " + file_.string() + ": " + c.reason + ".")) << log.text();
    // Saving would replace what is there with a file that lost everything it could not read.
    EXPECT_THROW(update_settings_file(file_, {{"ZX_NEW", "1"}}), SettingsFileError);
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsFileReader, ::testing::ValuesIn(kReaderCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsFileTest, AFileAtTheBoundIsReadWhole) {
    std::string text = "ZX_FIRST=1\n";
    // The first line is 11 bytes long and so is the tail with its two line breaks, so the filler
    // of # takes the limit less 22 and the text ends exactly on the limit. One byte more is the
    // JustOverTheBound case.
    text += std::string(kMaxSettingsFileBytes - text.size() - 11, '#') + "\nZX_LAST=1\n";
    ASSERT_EQ(text.size(), kMaxSettingsFileBytes);
    write_text(file_, text);
    const auto values = read_settings_file(file_);
    // The filler is one long comment line and gives no name. Finding ZX_LAST behind it shows that
    // the file was read to its end.
    EXPECT_EQ(values.size(), 2u);
    EXPECT_TRUE(values.contains("ZX_LAST"));
}

// The user says Yes to the text the question showed; a file rewritten while the box
// was open neither takes effect nor counts as allowed at the next start.
TEST_F(SettingsFileTest, TheAnswerHoldsForTheTextThatWasShownNotTheFileAsItIsNow) {
    const fs::path dotenv = fs::path(dir_.path().toStdString()) / "project" / ".env";
    write_text(dotenv, "GOOGLE_GEMINI_BASE_URL=http://shown.example\n");
    test::ScopedEnv env;
    env.unset("GOOGLE_GEMINI_BASE_URL");
    SettingsStore sources(dotenv, file_);
    sources.load();
    ASSERT_EQ(sources.held_hosts().size(), 1u);

    // The file changes between load() and allow_held_hosts(), as it could while the question is on
    // the screen.
    write_text(dotenv, "GOOGLE_GEMINI_BASE_URL=http://swapped.example\n");
    sources.allow_held_hosts();
    // The value comes from the text read by load(); allowing the hosts does not take up the file's
    // new content.
    EXPECT_EQ(sources.value("GOOGLE_GEMINI_BASE_URL"), "http://shown.example");

    SettingsStore next_start(dotenv, file_);
    next_start.load();
    ASSERT_EQ(next_start.held_hosts().size(), 1u) << "the swapped file is asked about";
    EXPECT_EQ(next_start.held_hosts().front().second, "http://swapped.example");
    // The host is held and neither the environment nor the user file sets the name, so there is
    // nothing to fall back on.
    EXPECT_EQ(next_start.value("GOOGLE_GEMINI_BASE_URL"), "");

    // Putting the old text back is enough: the answer is tied to the content of the file, not to
    // when it was last written.
    write_text(dotenv, "GOOGLE_GEMINI_BASE_URL=http://shown.example\n");
    SettingsStore shown_again(dotenv, file_);
    shown_again.load();
    EXPECT_TRUE(shown_again.held_hosts().empty()) << "the text the user allowed";
    EXPECT_EQ(shown_again.value("GOOGLE_GEMINI_BASE_URL"), "http://shown.example");
}

}  // namespace
