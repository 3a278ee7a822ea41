#pragma once

#include <stdexcept>
#include <string>

namespace zorblax {

/** A failure whose message is a finished sentence for the user; shown unchanged. */
class EngineError : public std::runtime_error {
public:
    /** What kind of failure it is, for a caller that answers some kinds differently. */
    enum class Reason {
        Other,
        Authentication,  ///< the service refused the key or token
        Quota,           ///< the key works, but its quota or rate limit is used up
    };

    explicit EngineError(const std::string& message, Reason reason = Reason::Other)
        : std::runtime_error(message), reason_(reason) {}
    Reason reason() const { return reason_; }

private:
    Reason reason_;
};

}  // namespace zorblax
