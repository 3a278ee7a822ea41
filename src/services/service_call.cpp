/*
 * Sends one request through the gate and decides after each failure whether it goes out again. A
 * wait the service asked for becomes a hold-off on the gate, so it is sat out inside the next
 * enter, together with the other requests in that line. A back-off is slept out here and delays
 * this call alone.
 */
#include "services/service_call.h"

#include "base/console_log.h"
#include "config/settings.h"
#include "services/image_sources.h"
#include "services/engine_error.h"
#include "services/retry_policy.h"

#include <algorithm>

namespace zorblax {

ServiceLimits service_limits(const ServiceSettings& settings, ServiceId service) {
    const ServicePlugin* plugin = find_plugin(service);
    if (plugin && plugin->limits) return plugin->limits(settings);
    return ServiceLimits{settings.number("ZORBLAX_REQUESTS_PER_SERVICE"), std::chrono::milliseconds(0)};
}

void call_within_limits(ServiceGate& gate, const ServiceCall& call, const std::function<void()>& attempt) {
    // Counts tries, the first one included, while back_offs counts only repeats. The two budgets
    // are separate, so waiting for the service uses up no back-off.
    int waited_tries = 1;
    int back_offs = 0;
    for (;;) {
        try {
            // Declared inside the try, so unwinding gives the place back before the handler runs
            // and nobody is kept out during the wait.
            ServiceGate::Pass pass = gate.enter(call.service, call.limits, call.priority, call.cancel, call.report);
            attempt();
            return;
        } catch (const EngineError& error) {
            // A failure that arrives after the flag is set ends as a cancellation, before it can
            // hold off the whole service.
            throw_if_cancelled(call.cancel);
            RetryDecision decision = decide_retry(error, std::chrono::system_clock::now());
            if (const ServicePlugin* plugin = find_plugin(call.service); plugin && plugin->retry) {
                decision = plugin->retry(error, decision);
            }
            const auto now = std::chrono::steady_clock::now();
            if (decision.kind == RetryDecision::Kind::Wait && waited_tries < kMostWaitedTries) {
                ++waited_tries;
                const auto wait = std::min<std::chrono::milliseconds>(*decision.wait, call.longest_wait);
                log_line("Waiting " + std::to_string(std::chrono::ceil<std::chrono::seconds>(wait).count()) +
                         " s for " + std::string(call.service.key()) + " (" + decision.reason + ")");
                gate.hold_off(call.service, now + wait, decision.reason);
                continue;
            }
            if (decision.kind == RetryDecision::Kind::BackOff && back_offs < kMostBackOffRetries) {
                const std::chrono::milliseconds step = call.first_back_off * (1 << back_offs);
                ++back_offs;
                // The service's figure can lengthen the step but not shorten it: with a step of 4
                // s, 10 s gives 10 and 1 s gives 4. The cap applies only here, not to the plain
                // step.
                const std::chrono::milliseconds wait =
                    decision.wait ? std::min<std::chrono::milliseconds>(
                                        std::max<std::chrono::milliseconds>(step, *decision.wait), call.longest_wait)
                                  : step;
                log_line("Trying " + std::string(call.service.key()) + " again in " +
                         std::to_string(std::chrono::ceil<std::chrono::seconds>(wait).count()) + " s (" +
                         decision.reason + ")");
                wait_cancellable(now + wait, call.cancel, ServiceWait{call.service, std::nullopt, decision.reason},
                                 call.report);
                continue;
            }
            throw;
        }
    }
}

}  // namespace zorblax
