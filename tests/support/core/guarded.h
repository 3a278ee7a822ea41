#pragma once

#include <mutex>
#include <utility>

namespace zorblax::test {

/** A value that the test sets while a fake's handler threads read it: every access
 *  under one mutex, and readers get copies. */
template <class T>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T value) : value_(std::move(value)) {}

    void set(T value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }

    T get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

    /** Runs f on the value under the lock and returns what f returns. */
    template <class F>
    auto update(F f) {
        std::lock_guard lock(mutex_);
        return f(value_);
    }

private:
    mutable std::mutex mutex_;
    T value_{};
};

}  // namespace zorblax::test
