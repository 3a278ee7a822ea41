#pragma once

#include "services/service_id.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace zorblax {

/** A request waiting for its service: how long still, when that is known, and why
 *  ("rate limit", "one request at a time"). An empty reason says the wait is over and
 *  the request goes out. */
struct ServiceWait {
    ServiceId service;
    std::optional<std::chrono::seconds> remaining;
    std::string reason;
};

/** Called on the waiting (worker) thread: at the start of a wait, each time the
 *  seconds left change, and once when it is over. Must not block. */
using ServiceWaitReport = std::function<void(const ServiceWait&)>;

/** Who goes first when several wait for one service: what the user just asked for
 *  (Generate Image, the Zorblax run) goes before queued jobs. */
enum class GatePriority { Next, Queued };

}  // namespace zorblax
