#pragma once

#include "base/cancel_flag.h"
#include "services/service_gate.h"

#include <chrono>
#include <functional>

namespace zorblax {

struct ServiceSettings;

/** What the settings allow the service, as it says (ServicePlugin::limits); by
 *  default ZORBLAX_REQUESTS_PER_SERVICE at once. */
ServiceLimits service_limits(const ServiceSettings& settings, ServiceId service);

/** One request to an image service as the limits see it. */
struct ServiceCall {
    ServiceId service;
    ServiceLimits limits;
    GatePriority priority = GatePriority::Next;
    CancelFlagPtr cancel;
    /** Told about every wait (a place at the gate, the service's wait, a back-off). */
    ServiceWaitReport report;
    /** The first back-off; each next one is twice as long (2, 4, 8 s). */
    std::chrono::milliseconds first_back_off{std::chrono::seconds(2)};
    /** The longest wait a service may ask for (kLongestServiceWait). */
    std::chrono::milliseconds longest_wait{std::chrono::minutes(5)};
};

/**
 * Runs `attempt` (one request, which throws EngineError on failure) inside the gate,
 * and tries again as decide_retry says, narrowed by the service (ServicePlugin::retry): when the service asks to wait, the whole
 * service is held off for that long (other requests to it wait too), at most
 * kMostWaitedTries tries; after a network failure or server error it backs off 2, 4,
 * 8 s, kMostBackOffRetries times. The place at the gate is held for the attempt and
 * given back during every wait. When the tries run out, or the failure is never worth
 * another try, the attempt's EngineError goes on unchanged. Throws OperationCancelled
 * at once when the flag is set, also while waiting.
 */
void call_within_limits(ServiceGate& gate, const ServiceCall& call, const std::function<void()>& attempt);

}  // namespace zorblax
