/*
 * Routes the console log into a list while a capture object lives: the constructor installs a sink
 * that appends under a mutex, and the destructor replaces it with an empty one before the list
 * goes away. Readers work on copies.
 */
#include "support/core/log_capture.h"

#include "base/console_log.h"

#include <algorithm>

namespace zorblax::test {

LogCapture::LogCapture() {
    set_log_sink([this](const std::string& line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    });
}

LogCapture::~LogCapture() { set_log_sink({}); }

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::string LogCapture::text() const {
    std::string out;
    for (const auto& line : lines()) {
        if (!out.empty()) out += '\n';
        out += line;
    }
    return out;
}

// Matches a whole line exactly, not a part of one.
bool LogCapture::contains(const std::string& line) const {
    const auto all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
}

void LogCapture::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

}  // namespace zorblax::test
