/*
 * Checks which folder images go to, whether that folder can be used, and whether a window can be
 * shown. The folder choice and the display check run from tables, one test per row, while the
 * folder preparation tests work on real directories inside a temporary one. The display check
 * depends on environment variables, so each case sets them first, then asks for the problem text
 * and compares it with its row. One X server is shared by the whole suite, but the compositor's
 * socket is made afresh for each case. For both folder preparation and the display check, an empty
 * string means no problem.
 */
#include "config/graphical_session.h"
#include "imageio/images_folder.h"

#include "support/core/scoped_env.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

using namespace zorblax;
namespace fs = std::filesystem;

namespace {

// A leading HOME in `working_dir` or `expected` stands for the test's temporary home.
// `command_line` and `configured` are passed as written, so HOME would not be replaced there.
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
        // Cuts off the four letters of HOME and keeps the rest: with a home of /tmp/x,
        // HOME/Pictures/Zorblax Me becomes /tmp/x/Pictures/Zorblax Me, and /srv/work stays as it
        // is.
        return s.starts_with("HOME") ? fs::path(h.string() + s.substr(4)) : p;
    };
    // Filled by position. The last three values are all paths, so swapping two of them would still
    // compile.
    ImagesFolderChoice choice{c.command_line, c.configured, at_home(c.working_dir), h, h / "Pictures"};
    EXPECT_EQ(choose_images_folder(choice), at_home(c.expected));
}

// The row names become test names, so they must be unique and made of letters and digits.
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
    // The parent is a regular file, so no folder can be made below it, not even by root.
    const std::string under_file = prepare_images_folder(base / "a-file" / "images");
    EXPECT_TRUE(under_file.starts_with("Images cannot be saved to " + (base / "a-file" / "images").string() + ": "))
        << under_file;
    EXPECT_NE(prepare_images_folder(base / "a-file").find("it is not a folder"), std::string::npos);
    if (::geteuid() != 0) {  // root may write into a read-only folder
        // Mode 0500 lets the owner list and enter the folder but not create a file in it.
        fs::create_directory(base / "locked");
        ::chmod((base / "locked").c_str(), 0500);
        EXPECT_NE(prepare_images_folder(base / "locked").find("Permission denied"), std::string::npos);
        ::chmod((base / "locked").c_str(), 0700);
    }
}

// An absent value and an empty one are separate inputs: NothingSet and EmptyDisplay cover both for
// `display`, and both expect a refusal.
struct SessionCase {
    const char* name;
    std::optional<std::string> display, wayland, platform;
    const char* refusal;  ///< a part of the refusal, or nullptr when a window can be shown
};

// "live" is a display that answers: an X server or a compositor's socket the test starts.
const SessionCase kSessions[] = {
    {"NothingSet", std::nullopt, std::nullopt, std::nullopt, "needs a graphical session"},
    {"EmptyDisplay", "", std::nullopt, std::nullopt, "needs a graphical session"},
    {"XcbAskedWithoutDisplay", std::nullopt, std::nullopt, "xcb", "needs a graphical session"},
    {"WaylandAskedWithoutSocket", std::nullopt, std::nullopt, "wayland", "needs a graphical session"},
    {"OffscreenNeedsNothing", std::nullopt, std::nullopt, "offscreen", nullptr},
    {"OffscreenIgnoresADeadDisplay", ":1077", std::nullopt, "offscreen", nullptr},
    {"LiveX", "live", std::nullopt, std::nullopt, nullptr},
    {"LiveWayland", std::nullopt, "live", std::nullopt, nullptr},
    {"LiveWaylandBesideADeadX", ":1077", "live", std::nullopt, nullptr},
    {"LiveXBesideADeadWayland", "live", "wayland-gone", std::nullopt, nullptr},
    {"DeadX", ":1077", std::nullopt, std::nullopt, "cannot reach the X display DISPLAY=:1077"},
    {"DeadXAskedFor", ":1077", std::nullopt, "xcb", "cannot reach the X display DISPLAY=:1077"},
    {"DeadWayland", std::nullopt, "wayland-gone", std::nullopt,
     "cannot reach the Wayland compositor WAYLAND_DISPLAY=wayland-gone"},
    {"BothDead", ":1077", "wayland-gone", std::nullopt,
     "cannot reach the Wayland compositor WAYLAND_DISPLAY=wayland-gone nor the X display DISPLAY=:1077"},
};

class GraphicalSession : public ::testing::TestWithParam<SessionCase> {
public:
    // One X server for the suite: Xvfb picks a free display and writes its number.
    static void SetUpTestSuite() {
        xvfb_ = new QProcess;
        // With -displayfd 1 the server writes its display number to standard output, where
        // QProcess can read it.
        xvfb_->start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                               QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        // If the server does not start or stays silent for 20 seconds, `live_x_` stays empty and
        // only the cases with a live X display are skipped.
        if (xvfb_->waitForStarted() && xvfb_->waitForReadyRead(20000)) {
            // The number ends in a newline, so an output of "99\n" becomes ":99".
            live_x_ = ":" + xvfb_->readAllStandardOutput().trimmed().toStdString();
        }
    }
    static void TearDownTestSuite() {
        xvfb_->terminate();
        xvfb_->waitForFinished();
        delete xvfb_;
        xvfb_ = nullptr;
    }

protected:
    // Static because GoogleTest makes a new fixture object for each case, while the server has to
    // outlive them all.
    static inline QProcess* xvfb_ = nullptr;
    static inline std::string live_x_;
};

TEST_P(GraphicalSession, RefusesOnlyWithoutAReachableDisplay) {
    const auto& c = GetParam();
    if (c.display == "live" && live_x_.empty()) GTEST_SKIP() << "Xvfb (from scripts/setup) did not start";
    QTemporaryDir runtime;
    // A compositor's socket that accepts connections.
    const int compositor = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = runtime.path().toStdString() + "/wayland-live";
    // Strictly less, so that at least one zero byte of the cleared address is left to end the
    // path.
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
    ASSERT_EQ(::bind(compositor, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Nothing calls accept: the kernel completes a connection to a listening socket by itself, up
    // to the backlog, and that is enough for a client to connect.
    ASSERT_EQ(::listen(compositor, 4), 0);

    test::ScopedEnv env;
    // A Wayland display given as a bare name is looked up in this folder, so wayland-live leads to
    // the socket above and wayland-gone to nothing.
    env.set("XDG_RUNTIME_DIR", runtime.path().toStdString());
    // Swaps the word live for the real display number. The cases with :1077 count on no X server
    // having that number.
    env.assign("DISPLAY", c.display == "live" ? std::optional(live_x_) : c.display);
    env.assign("WAYLAND_DISPLAY", c.wayland == "live" ? std::optional<std::string>("wayland-live") : c.wayland);
    env.assign("QT_QPA_PLATFORM", c.platform);
    // Must run while the socket is still open and the variables are set; the text is kept and
    // compared afterwards.
    const std::string problem = graphical_session_problem();
    ::close(compositor);
    if (c.refusal) {
        EXPECT_NE(problem.find(c.refusal), std::string::npos) << problem;
    } else {
        EXPECT_EQ(problem, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GraphicalSession, ::testing::ValuesIn(kSessions),
                         [](const auto& info) { return std::string(info.param.name); });


}  // namespace
