#pragma once

#include "base/cancel_flag.h"
#include "services/service_wait.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace zorblax {

/** How much one service takes: requests at once, and the least time between the
 *  starts of two requests (keyless Pollinations: one at a time, 45 s apart). */
struct ServiceLimits {
    int at_once = 2;
    std::chrono::milliseconds spacing{0};
};

/** Waits until the deadline, giving up with OperationCancelled within 50 ms of the flag
 *  being set; reports the seconds left as they change. */
void wait_cancellable(std::chrono::steady_clock::time_point until, const CancelFlagPtr& cancel,
                      const ServiceWait& wait, const ServiceWaitReport& report);

/**
 * The door every request to an image service goes through, shared by everything that
 * generates (the window, the queue, the command line), so together they never ask a
 * service for more than it allows. A request enters when its service has a free place
 * (ServiceLimits::at_once), the spacing since the last start has passed, no hold-off
 * is running (hold_off: the service asked to wait) and nobody before it waits: requests
 * of GatePriority::Next go before queued ones, and otherwise in order of arrival.
 *
 * Thread-safe; enter() blocks the calling worker and gives up at once (within 50 ms)
 * when its cancel flag is set. The Pass it returns gives the place back when it goes.
 */
class ServiceGate {
public:
    class Pass {
    public:
        Pass() = default;
        Pass(Pass&& other) noexcept { *this = std::move(other); }
        Pass& operator=(Pass&& other) noexcept;
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        ~Pass() { release(); }
        /** Gives the place back now (the destructor does it otherwise). */
        void release();

    private:
        friend class ServiceGate;
        Pass(ServiceGate* gate, ServiceId service) : gate_(gate), service_(service) {}
        ServiceGate* gate_ = nullptr;
        ServiceId service_;
    };

    ServiceGate() = default;
    ServiceGate(const ServiceGate&) = delete;
    ServiceGate& operator=(const ServiceGate&) = delete;

    /** Waits for a place at the service under these limits (the latest limits given
     *  for a service hold for all its waiters); reports the wait while there is one.
     *  Throws OperationCancelled when the flag is set; it then holds no place. */
    Pass enter(ServiceId service, const ServiceLimits& limits, GatePriority priority, const CancelFlagPtr& cancel,
               const ServiceWaitReport& report = {});

    /** No request to the service starts before `until`: it asked to wait, for this
     *  reason. A later hold-off than one running extends it; an earlier one is ignored. */
    void hold_off(ServiceId service, std::chrono::steady_clock::time_point until, const std::string& reason);

    /** Requests now inside, for the service. */
    int running(ServiceId service) const;

private:
    struct Waiter {
        std::uint64_t ticket;
        GatePriority priority;
    };
    struct Door {
        ServiceLimits limits;
        int running = 0;
        std::optional<std::chrono::steady_clock::time_point> last_start;
        std::chrono::steady_clock::time_point held_until{};
        std::string hold_reason;
        std::deque<Waiter> waiting;  ///< Next first, then Queued, each in order of arrival
    };

    void leave(ServiceId service);
    /** Why the head of the line cannot enter yet and until when, or nothing when it can. */
    std::optional<ServiceWait> blocked(ServiceId service, const Door& door, std::chrono::steady_clock::time_point now,
                                       std::chrono::steady_clock::time_point& until) const;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<ServiceId, Door> doors_;
    std::uint64_t next_ticket_ = 0;
};

}  // namespace zorblax
