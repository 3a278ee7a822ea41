#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace zorblax {

/** The error reply a failure came from, as far as deciding whether to try again
 *  needs it: the status, the headers (Retry-After) and the start of the body (the
 *  service's own words: "Queue full", `estimated_time`, `insufficient_quota`). Kept in
 *  memory only, never shown. */
struct ServiceReply {
    /** The most of a body kept: error replies are short, and only their words count. */
    static constexpr std::size_t kMaxBody = 16 * 1024;
    using Headers = std::vector<std::pair<std::string, std::string>>;

    long status = 0;
    Headers headers;
    std::string body;

    ServiceReply() = default;
    ServiceReply(long status_code, Headers reply_headers, std::string reply_body)
        : status(status_code), headers(std::move(reply_headers)), body(std::move(reply_body)) {
        if (body.size() > kMaxBody) body.resize(kMaxBody);
    }
};

}  // namespace zorblax
