#pragma once

#include <string>

namespace zorblax {

/** Where errors that arise before the window can show them are queued.
 *  The window's error manager implements it. */
class ErrorQueue {
public:
    virtual ~ErrorQueue() = default;
    virtual void add_error(const std::string& title, const std::string& message,
                           const std::string& error_type = "error") = 0;
};

}  // namespace zorblax
