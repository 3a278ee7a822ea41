#pragma once
// The app's program run as a user runs it from a shell, for the tests that start it.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <string>

namespace zorblax::test {

/** How a run of the program ended and what it printed. A run that did not end within a
 *  minute (and was killed) keeps exit_code -1 and CrashExit. */
struct ProgramRun {
    int exit_code = -1;
    QProcess::ExitStatus exit_status = QProcess::CrashExit;
    std::string out, err;
};

/** An environment with nothing of the test's own session: PATH, the home, runtime and
 *  XDG folders and the data folder all under `home`, and the sanitizers' options. */
QProcessEnvironment program_environment(const QString& home);

/** Waits for `program` to end (a minute at most, then kills it) and reads its output. */
ProgramRun finish_program(QProcess& program);

}  // namespace zorblax::test
