#pragma once

#include <cstdint>
#include <mutex>
#include <random>
#include <vector>

namespace zorblax {

/** The process's random-number source. Injectable (tests seed it); safe to share
 *  between the UI thread and a worker. */
class RandomSource {
public:
    RandomSource() : engine_(std::random_device{}()) {}
    explicit RandomSource(std::uint64_t seed) : engine_(seed) {}
    virtual ~RandomSource() = default;

    /** A whole number drawn uniformly from lo to hi, both ends included. */
    virtual int uniform_int(int lo, int hi) {
        std::lock_guard lock(mutex_);
        return std::uniform_int_distribution<int>(lo, hi)(engine_);
    }

    /** One element of a non-empty list, every element equally likely. */
    template <class T>
    const T& choice(const std::vector<T>& items) {
        return items.at(static_cast<std::size_t>(uniform_int(0, static_cast<int>(items.size()) - 1)));
    }

private:
    std::mutex mutex_;
    std::mt19937_64 engine_;
};

}  // namespace zorblax
