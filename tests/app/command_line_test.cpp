// The program itself, run as the user runs it: what it says without a display, or with
// one that cannot be reached.
#include "support/core/program_run.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using zorblax::test::ProgramRun;

/** Runs the program with `arguments` and only the display variables given (nothing of
 *  the test's own session); its home is `home`. */
ProgramRun run_program(const QStringList& arguments, const QTemporaryDir& home, std::optional<QString> display,
                       std::optional<QString> wayland_display, const char* platform) {
    QProcessEnvironment env = zorblax::test::program_environment(home.path());
    if (display) env.insert(QStringLiteral("DISPLAY"), *display);
    if (wayland_display) env.insert(QStringLiteral("WAYLAND_DISPLAY"), *wayland_display);
    if (platform) env.insert(QStringLiteral("QT_QPA_PLATFORM"), QString::fromLatin1(platform));
    // fontconfig says on standard output when it loads its configuration.
    env.insert(QStringLiteral("FC_DEBUG"), QStringLiteral("1024"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(home.path());
    program.start(QStringLiteral(ZORBLAX_PROGRAM), arguments);
    return zorblax::test::finish_program(program);
}

struct CommandCase {
    const char* name;
    QStringList arguments;
    std::optional<QString> display, wayland_display;
    int exit_code;
    const char* out;  ///< a part of the standard output
    const char* err;  ///< a part of the standard error
    const char* platform = nullptr;  ///< QT_QPA_PLATFORM, when set
};

const CommandCase kCommands[] = {
    {"HelpWithoutDisplay", {QStringLiteral("--help")}, std::nullopt, std::nullopt, 0, "--images-dir <DIR>", ""},
    {"ShortHelpWithoutDisplay", {QStringLiteral("-h")}, std::nullopt, std::nullopt, 0, "Usage: ", ""},
    {"VersionWithoutDisplay", {QStringLiteral("--version")}, std::nullopt, std::nullopt, 0, "zorblax " ZORBLAX_VERSION,
     ""},
    {"HelpListsTheCommands", {QStringLiteral("--help")}, std::nullopt, std::nullopt, 0, "zorblax batch FILE", ""},
    {"CommandHelpWithoutDisplay", {QStringLiteral("generate"), QStringLiteral("--help")}, std::nullopt, std::nullopt, 0,
     "--negative TEXT", ""},
    {"CommandUsageWithoutDisplay", {QStringLiteral("batch")}, std::nullopt, std::nullopt, 2, "",
     "zorblax batch: batch needs a file of prompts"},
    {"HelpWithADeadDisplay", {QStringLiteral("--help")}, QStringLiteral(":1077"), std::nullopt, 0, "Usage: ", ""},
    {"NoDisplay", {}, std::nullopt, std::nullopt, 1, "", "needs a graphical session"},
    {"DeadXServer", {}, QStringLiteral(":1077"), std::nullopt, 1, "", "cannot reach the X display DISPLAY=:1077"},
    {"DeadCompositor", {}, std::nullopt, QStringLiteral("wayland-gone"), 1, "",
     "cannot reach the Wayland compositor WAYLAND_DISPLAY=wayland-gone"},
    // A mistyped command is refused, never a window opened that a script would wait on.
    {"MistypedCommand", {QStringLiteral("generat"), QStringLiteral("a cat")}, std::nullopt, std::nullopt, 2, "",
     "zorblax: \"generat\" is not a command; the commands are generate and batch."},
    {"WordAfterTheOptions", {QStringLiteral("--images-dir"), QStringLiteral("out"), QStringLiteral("batch.txt")},
     std::nullopt, std::nullopt, 2, "", "zorblax: \"batch.txt\" is not a command", "offscreen"},
    // An option the window does not know is bad usage, with a display or without one.
    {"UnknownOption", {QStringLiteral("--bogus")}, std::nullopt, std::nullopt, 2, "", "Unknown option 'bogus'",
     "offscreen"},
    {"UnknownOptionWithoutDisplay", {QStringLiteral("--bogus")}, std::nullopt, std::nullopt, 2, "",
     "Unknown option 'bogus'"},
    {"EmptyImagesFolder", {QStringLiteral("--images-dir"), QString()}, std::nullopt, std::nullopt, 2, "",
     "--images-dir needs a folder", "offscreen"},
    // Qt's own options are still the window's.
    {"QtOptionBeforeHelp", {QStringLiteral("-reverse"), QStringLiteral("--help")}, std::nullopt, std::nullopt, 0,
     "Usage: ", ""},
};

class CommandLine : public ::testing::TestWithParam<CommandCase> {};

// Help and version need no display; a display that does not answer ends in a plain
// sentence and status 1, never in Qt's abort. None of these opens the window, so none
// loads the fonts: the program never ends while they are being loaded.
TEST_P(CommandLine, AnswersWithoutAWorkingDisplay) {
    const auto& c = GetParam();
    QTemporaryDir home;
    const ProgramRun run = run_program(c.arguments, home, c.display, c.wayland_display, c.platform);
    EXPECT_EQ(run.exit_status, QProcess::NormalExit) << run.err;
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Reinstalling"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("Loading config file"), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLine, ::testing::ValuesIn(kCommands),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
