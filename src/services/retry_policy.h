#pragma once

#include "services/engine_error.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace zorblax {

/** The longest wait a service's answer may ask for; a longer one is cut to this. */
inline constexpr std::chrono::seconds kLongestServiceWait{300};
/** The wait when a service asks to wait but says not how long (or says it in a way
 *  that cannot be read). */
inline constexpr std::chrono::seconds kDefaultServiceWait{10};
/** Tries in all for one request while its service keeps asking to wait. */
inline constexpr int kMostWaitedTries = 5;
/** Tries again after a network failure or a server error, waiting 2, 4, 8 s. */
inline constexpr int kMostBackOffRetries = 3;
inline constexpr std::chrono::seconds kFirstBackOff{2};

/** What to do after a failed request. */
struct RetryDecision {
    enum class Kind {
        Never,    ///< fail now: only the user can mend it (key, account, prompt)
        Wait,     ///< the service is busy or rate-limited: wait as long as it says, then again
        BackOff,  ///< the network or the server failed: wait 2, 4, 8 s, then again
    };
    Kind kind = Kind::Never;
    /** Wait: how long (the service's word, or the default; never above the longest).
     *  BackOff: the Retry-After the reply carried, when it did. */
    std::optional<std::chrono::seconds> wait;
    /** A few words for the countdown: "rate limit", "queue full", "model loading". */
    std::string reason;
};

/**
 * The retry rules for a failed request, from the EngineError and the error reply it
 * carries:
 * - Wait: 429 (but not OpenAI's `insufficient_quota` or Gemini's "limit: 0", which no
 *   wait mends); Pollinations' "Queue full" (429 or 402 with that text); 503 with
 *   Hugging Face's `estimated_time`. The wait is Retry-After (seconds or an HTTP date),
 *   Gemini's `RetryInfo.retryDelay` ("7s") or `estimated_time`, in that order.
 * - BackOff: network failures (time-outs included) and the other 5xx, and 408.
 * - Never: everything else (400, 401, 402, 403, 404, ...).
 * `now` reads an HTTP-date Retry-After.
 */
RetryDecision decide_retry(const EngineError& error, std::chrono::system_clock::time_point now);

/** Whether a Gemini quota reply says "limit: 0": the key's tier has no quota for the
 *  model at all (free keys and the image models), which no wait mends; "limit: 0/1min"
 *  of a per-minute window is not that. */
bool no_quota_at_all(std::string_view body);

/** A Retry-After value: delta seconds or an HTTP date (IMF-fixdate, also the two
 *  obsolete forms), as the wait from `now`: at least 1 s, at most the longest wait.
 *  Nothing when the value cannot be read. */
std::optional<std::chrono::seconds> parse_retry_after(std::string_view value,
                                                      std::chrono::system_clock::time_point now);

}  // namespace zorblax
