/*
 * Keeps one line of waiters per service, all under a single mutex. A caller joins with a ticket
 * and loops until that ticket is at the front and neither the places, the hold-off nor the spacing
 * stop it; it then moves from waiting to running. Leaving and holding off change the same door and
 * wake the waiters, which check everything again.
 */
#include "services/service_gate.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace zorblax {
namespace {

using SteadyClock = std::chrono::steady_clock;

// How often a waiter looks at its cancel flag: the flag cannot wake anyone.
constexpr std::chrono::milliseconds kCancelPoll{50};

// Rounds up, so 1.2 s left reads as 2, and zero appears only once the time has passed.
std::chrono::seconds seconds_left(SteadyClock::time_point now, SteadyClock::time_point until) {
    if (until <= now) return std::chrono::seconds(0);
    return std::chrono::ceil<std::chrono::seconds>(until - now);
}

// Compares whole seconds, so a loop that polls every 50 ms does not report the same second twice.
// The service is left out because one waiter has only one.
bool same_wait(const std::optional<ServiceWait>& a, const ServiceWait& b) {
    return a && a->remaining == b.remaining && a->reason == b.reason;
}

std::string spacing_reason(std::chrono::milliseconds spacing) {
    return "one start every " + std::to_string(std::chrono::ceil<std::chrono::seconds>(spacing).count()) + " s";
}

}  // namespace

void wait_cancellable(SteadyClock::time_point until, const CancelFlagPtr& cancel, const ServiceWait& wait,
                      const ServiceWaitReport& report) {
    // Stays empty until something is reported, so a deadline already past sends no closing report
    // either.
    std::optional<ServiceWait> reported;
    for (;;) {
        throw_if_cancelled(cancel);
        const auto now = SteadyClock::now();
        if (now >= until) {
            if (report && reported) report(ServiceWait{wait.service, std::chrono::seconds(0), {}});
            return;
        }
        ServiceWait current = wait;
        current.remaining = seconds_left(now, until);
        if (report && !same_wait(reported, current)) {
            report(current);
            reported = current;
        }
        std::this_thread::sleep_for(std::min<SteadyClock::duration>(kCancelPoll, until - now));
    }
}

ServiceGate::Pass& ServiceGate::Pass::operator=(Pass&& other) noexcept {
    if (this != &other) {
        release();
        gate_ = std::exchange(other.gate_, nullptr);
        service_ = other.service_;
    }
    return *this;
}

void ServiceGate::Pass::release() {
    // Clears gate_ before leaving, so a second release, or the destructor after it, does not count
    // the place down twice. leave locks the mutex, so this must not run on a thread that holds it.
    if (gate_) std::exchange(gate_, nullptr)->leave(service_);
}

ServiceGate::Pass ServiceGate::enter(ServiceId service, const ServiceLimits& limits, GatePriority priority,
                                     const CancelFlagPtr& cancel, const ServiceWaitReport& report) {
    std::unique_lock lock(mutex_);
    Door& door = doors_[service];
    door.limits = limits;
    // With 0 allowed, a door with nothing running would already count as full and its line would
    // never move.
    door.limits.at_once = std::max(1, limits.at_once);
    const std::uint64_t ticket = next_ticket_++;
    // A Next request goes behind earlier Next ones and before the first Queued one: N1 Q2 Q3
    // becomes N1 N4 Q2 Q3.
    const auto place = priority == GatePriority::Next
                           ? std::find_if(door.waiting.begin(), door.waiting.end(),
                                          [](const Waiter& w) { return w.priority == GatePriority::Queued; })
                           : door.waiting.end();
    door.waiting.insert(place, Waiter{ticket, priority});

    std::optional<ServiceWait> reported;
    for (;;) {
        if (cancel && cancel->cancelled()) {
            std::erase_if(door.waiting, [ticket](const Waiter& w) { return w.ticket == ticket; });
            changed_.notify_all();  // the next in line may be free to go now
            throw OperationCancelled();
        }
        const auto now = SteadyClock::now();
        auto until = now + kCancelPoll;
        std::optional<ServiceWait> wait;
        if (door.waiting.front().ticket == ticket) {
            wait = blocked(service, door, now, until);
            if (!wait) {
                // Leaving the line, taking the place and noting the start happen under one lock,
                // so the next waiter to look sees all three and cannot take the same place.
                door.waiting.pop_front();
                ++door.running;
                door.last_start = now;
                changed_.notify_all();
                Pass pass(this, service);
                if (report && reported) {
                    // Besides keeping the callback outside the lock, this lets the Pass give its
                    // place back through leave if the report throws.
                    lock.unlock();
                    report(ServiceWait{service, std::chrono::seconds(0), {}});
                }
                return pass;
            }
        } else {
            wait = ServiceWait{service, std::nullopt, "other requests go first"};
        }
        if (report && !same_wait(reported, *wait)) {
            reported = wait;
            lock.unlock();  // the report may take other locks; the door stays where it is
            report(*wait);
            lock.lock();
            // The door may have changed while the lock was open, so everything is checked again
            // before sleeping.
            continue;
        }
        changed_.wait_until(lock, std::min(until, now + kCancelPoll));
    }
}

// A full door comes first and has no known end, so it leaves `until` alone. Otherwise the later of
// hold-off and spacing counts: with a hold-off of 20 s left and a 45 s spacing begun 10 s ago,
// entry is 35 s away, under the hold-off's reason.
std::optional<ServiceWait> ServiceGate::blocked(ServiceId service, const Door& door, SteadyClock::time_point now,
                                                SteadyClock::time_point& until) const {
    if (door.running >= door.limits.at_once) {
        const std::string reason = door.limits.at_once == 1
                                       ? std::string("one request at a time")
                                       : std::to_string(door.limits.at_once) + " requests at a time";
        return ServiceWait{service, std::nullopt, reason};
    }
    SteadyClock::time_point free_at = now;
    std::string reason;
    if (door.held_until > free_at) {
        free_at = door.held_until;
        reason = door.hold_reason;
    }
    if (door.last_start && door.limits.spacing.count() > 0 && *door.last_start + door.limits.spacing > free_at) {
        free_at = *door.last_start + door.limits.spacing;
        // A refusal the service gave is the news, even when the spacing ends later.
        if (reason.empty()) reason = spacing_reason(door.limits.spacing);
    }
    if (free_at <= now) return std::nullopt;
    until = free_at;
    return ServiceWait{service, seconds_left(now, free_at), reason};
}

void ServiceGate::hold_off(ServiceId service, SteadyClock::time_point until, const std::string& reason) {
    std::lock_guard lock(mutex_);
    Door& door = doors_[service];
    if (until <= door.held_until) return;
    door.held_until = until;
    door.hold_reason = reason;
    changed_.notify_all();
}

int ServiceGate::running(ServiceId service) const {
    std::lock_guard lock(mutex_);
    const auto it = doors_.find(service);
    return it == doors_.end() ? 0 : it->second.running;
}

void ServiceGate::leave(ServiceId service) {
    std::lock_guard lock(mutex_);
    --doors_[service].running;
    // Wakes all waiters, since only the front one can enter and waking a single thread might pick
    // another.
    changed_.notify_all();
}

}  // namespace zorblax
