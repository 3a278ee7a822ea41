#pragma once

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>

namespace zorblax {

/** Set from any thread (the window's Cancel, closing the window) to stop the work
 *  that holds it; requests check it while they wait and give up within 200 ms. */
class CancelFlag {
public:
    void cancel() { cancelled_.store(true); }
    bool cancelled() const { return cancelled_.load(); }

private:
    std::atomic<bool> cancelled_{false};
};

using CancelFlagPtr = std::shared_ptr<const CancelFlag>;

/** Thrown by work that stopped because its CancelFlag was set; nothing was saved. */
class OperationCancelled : public std::runtime_error {
public:
    OperationCancelled() : std::runtime_error("cancelled") {}
};

/** Throws OperationCancelled when the flag is set; a null flag never is. */
inline void throw_if_cancelled(const CancelFlagPtr& cancel) {
    if (cancel && cancel->cancelled()) throw OperationCancelled();
}

}  // namespace zorblax
