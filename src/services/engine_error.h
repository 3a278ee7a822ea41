#pragma once

#include "clients/service_reply.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zorblax {

/** A failure whose message is a finished sentence for the user; shown unchanged. */
class EngineError : public std::runtime_error {
public:
    /** What kind of failure it is, for a caller that answers some kinds differently. */
    enum class Reason {
        Other,
        Authentication,  ///< the service refused the key or token
        Quota,           ///< the key works, but its quota or rate limit is used up
        NotWritten,      ///< the image came, but could not be written here (a full disk)
    };

    explicit EngineError(const std::string& message, Reason reason = Reason::Other)
        : std::runtime_error(message), reason_(reason) {}
    EngineError(const std::string& message, ServiceReply reply, Reason reason = Reason::Other)
        : std::runtime_error(message), reason_(reason), reply_(std::move(reply)) {}
    Reason reason() const { return reason_; }

    /** The service's error reply behind this failure, when there was one. */
    const std::optional<ServiceReply>& reply() const { return reply_; }
    /** The service was not reached, or the transfer broke off or timed out. */
    bool network_failure() const { return network_failure_; }
    EngineError& mark_network_failure() {
        network_failure_ = true;
        return *this;
    }

private:
    Reason reason_;
    std::optional<ServiceReply> reply_;
    bool network_failure_ = false;
};

}  // namespace zorblax
