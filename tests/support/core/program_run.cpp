/*
 * Builds the environment for a child process from an empty one, so that a variable reaches the
 * child only if it is inserted here, and collects how the child ended.
 */
#include "support/core/program_run.h"

namespace zorblax::test {

QProcessEnvironment program_environment(const QString& home) {
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    // Each folder is named after its variable: home "/h" gives XDG_DATA_HOME the value
    // "/h/XDG_DATA_HOME".
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "ZORBLAX_DATA_DIR"}) {
        env.insert(QString::fromLatin1(name), home + "/" + name);
    }
    // The sanitizer builds pass their options on.
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
        if (qEnvironmentVariableIsSet(name)) env.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
    }
    return env;
}

ProgramRun finish_program(QProcess& program) {
    ProgramRun run;
    if (!program.waitForFinished(60000)) {
        program.kill();
        // Waits for the killed process to be gone; the result keeps its defaults and no output.
        program.waitForFinished();
        return run;
    }
    run.exit_code = program.exitCode();
    run.exit_status = program.exitStatus();
    run.out = program.readAllStandardOutput().toStdString();
    run.err = program.readAllStandardError().toStdString();
    return run;
}

}  // namespace zorblax::test
