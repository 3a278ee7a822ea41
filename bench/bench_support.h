#pragma once
// Small pieces the benchmark programs share.

#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace zorblax::bench {

/** A 1024x1024 RGB picture with gradients and noise, the same in every run. */
inline QImage make_test_picture() {
    QImage image(1024, 1024, QImage::Format_RGB888);
    std::uint32_t state = 12345;
    for (int y = 0; y < image.height(); ++y) {
        std::uint8_t* line = image.scanLine(y);
        for (int x = 0; x < image.width() * 3; ++x) {
            state = state * 1664525u + 1013904223u;
            line[x] = static_cast<std::uint8_t>((x / 3 + y) / 8 + (state >> 28));
        }
    }
    return image;
}

/** A field of /proc/self/status in MiB, e.g. "VmRSS" (resident now) or "VmHWM" (peak). */
inline double status_mib(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) return line.mid(line.indexOf(':') + 1).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

/** Runs the event loop until the predicate holds (checked every millisecond) or the
 *  limit has passed; tells whether it held. */
inline bool run_until(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    QEventLoop loop;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool ok = false;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        ok = done();
        if (ok || std::chrono::steady_clock::now() > deadline) loop.quit();
    });
    poll.start(1);
    loop.exec();
    return ok;
}

/** The lateness of a 10 ms repeating timer on this thread, worst per phase: how long
 *  the thread's event loop was kept from serving it. */
class StallMeter {
public:
    StallMeter() {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const auto now = std::chrono::steady_clock::now();
            const double late = std::chrono::duration<double, std::milli>(now - last_).count() - 10.0;
            last_ = now;
            if (!phase_.empty()) worst_[phase_] = std::max(worst_[phase_], late);
        });
    }
    void start() {
        last_ = std::chrono::steady_clock::now();
        timer_.start(10);
    }
    /** Later lateness counts for this phase; the wait until now counts for none. */
    void phase(const std::string& name) {
        phase_ = name;
        last_ = std::chrono::steady_clock::now();
    }
    double worst(const std::string& name) const {
        const auto found = worst_.find(name);
        return found == worst_.end() ? 0.0 : found->second;
    }

private:
    QTimer timer_;
    std::chrono::steady_clock::time_point last_;
    std::string phase_;
    std::map<std::string, double> worst_;
};

}  // namespace zorblax::bench
