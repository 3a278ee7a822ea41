#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace zorblax {

/** The console log: plain lines on standard output, one writer at a time.
 *  The UI thread and a worker both write, so every line goes through one mutex.
 *  Tests divert the lines into a sink instead of stdout. */
using LogSink = std::function<void(const std::string& line)>;

void log_line(std::string_view line);

/** Replaces the destination of every later line; an empty sink restores stdout. */
void set_log_sink(LogSink sink);

}  // namespace zorblax
