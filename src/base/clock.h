#pragma once

#include <chrono>
#include <memory>

namespace zorblax {

/** The local clock, injectable so that time-stamped names are testable. */
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::system_clock::time_point now() const {
        return std::chrono::system_clock::now();
    }
};

/** A clock that always reads the given instant (tests). */
class FixedClock : public Clock {
public:
    explicit FixedClock(std::chrono::system_clock::time_point t) : t_(t) {}
    std::chrono::system_clock::time_point now() const override { return t_; }
    void set(std::chrono::system_clock::time_point t) { t_ = t; }

private:
    std::chrono::system_clock::time_point t_;
};

}  // namespace zorblax
