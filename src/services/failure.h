#pragma once

#include "base/console_log.h"
#include "services/engine_error.h"

#include <string>

namespace zorblax {

/** Writes the message to the console log and raises it as the engine error. */
[[noreturn]] inline void fail(const std::string& message, EngineError::Reason reason = EngineError::Reason::Other) {
    log_line(message);
    throw EngineError(message, reason);
}

/** Writes the console line, then raises the engine error with its own message. */
[[noreturn]] inline void fail(const std::string& console_line, const std::string& message) {
    log_line(console_line);
    throw EngineError(message);
}

/** The same for a failure that came with the service's error reply. */
[[noreturn]] inline void fail(const std::string& message, ServiceReply reply,
                              EngineError::Reason reason = EngineError::Reason::Other) {
    log_line(message);
    throw EngineError(message, std::move(reply), reason);
}

/** The same for a service that was not reached or did not answer in time. */
[[noreturn]] inline void fail_network(const std::string& console_line, const std::string& message) {
    log_line(console_line);
    throw EngineError(message).mark_network_failure();
}

}  // namespace zorblax
