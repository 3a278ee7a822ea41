#pragma once

#include <stdexcept>
#include <string>

namespace zorblax {

/** A failure whose message is a finished sentence for the user; shown unchanged. */
class EngineError : public std::runtime_error {
public:
    explicit EngineError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace zorblax
