/*
 * Writes log lines to stdout or to an installed sink, with one mutex guarding both the destination
 * and the write.
 */
#include "base/console_log.h"

#include <cstdio>
#include <mutex>

namespace zorblax {
namespace {

std::mutex& log_mutex() {
    static std::mutex mutex;
    return mutex;
}

LogSink& log_sink() {
    static LogSink sink;
    return sink;
}

}  // namespace

void log_line(std::string_view line) {
    std::lock_guard lock(log_mutex());
    if (log_sink()) {
        // Runs with the mutex held, so a sink must not call log_line or set_log_sink.
        log_sink()(std::string(line));
        return;
    }
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void set_log_sink(LogSink sink) {
    std::lock_guard lock(log_mutex());
    log_sink() = std::move(sink);
}

}  // namespace zorblax
