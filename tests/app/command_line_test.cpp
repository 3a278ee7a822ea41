// The program itself, run as the user runs it: what it says without a display, or with
// one that cannot be reached.
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct ProgramRun {
    int exit_code = -1;
    QProcess::ExitStatus exit_status = QProcess::CrashExit;
    std::string out, err;
};

/** Runs the program with `arguments` and only the display variables given (nothing of
 *  the test's own session); its home is `home`. */
ProgramRun run_program(const QStringList& arguments, const QTemporaryDir& home, std::optional<QString> display,
                std::optional<QString> wayland_display) {
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "ZORBLAX_DATA_DIR"}) {
        env.insert(QString::fromLatin1(name), home.path() + "/" + name);
    }
    // The sanitizer builds pass their options on.
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
        if (qEnvironmentVariableIsSet(name)) env.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
    }
    if (display) env.insert(QStringLiteral("DISPLAY"), *display);
    if (wayland_display) env.insert(QStringLiteral("WAYLAND_DISPLAY"), *wayland_display);
    QProcess program;
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(home.path());
    program.start(QStringLiteral(ZORBLAX_PROGRAM), arguments);
    ProgramRun run;
    if (!program.waitForFinished(60000)) {
        program.kill();
        program.waitForFinished();
        return run;
    }
    run.exit_code = program.exitCode();
    run.exit_status = program.exitStatus();
    run.out = program.readAllStandardOutput().toStdString();
    run.err = program.readAllStandardError().toStdString();
    return run;
}

struct CommandCase {
    const char* name;
    QStringList arguments;
    std::optional<QString> display, wayland_display;
    int exit_code;
    const char* out;  ///< a part of the standard output
    const char* err;  ///< a part of the standard error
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
};

class CommandLine : public ::testing::TestWithParam<CommandCase> {};

// Help and version need no display; a display that does not answer ends in a plain
// sentence and status 1, never in Qt's abort.
TEST_P(CommandLine, AnswersWithoutAWorkingDisplay) {
    const auto& c = GetParam();
    QTemporaryDir home;
    const ProgramRun run = run_program(c.arguments, home, c.display, c.wayland_display);
    EXPECT_EQ(run.exit_status, QProcess::NormalExit) << run.err;
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Reinstalling"), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLine, ::testing::ValuesIn(kCommands),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
