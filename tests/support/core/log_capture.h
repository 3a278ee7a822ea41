#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace zorblax::test {

/** Collects every console log line while it lives. */
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;
    /** All lines joined with "\n". */
    std::string text() const;
    bool contains(const std::string& line) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace zorblax::test
