#pragma once

#include "base/cancel_flag.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorblax {

using HttpPairs = std::vector<std::pair<std::string, std::string>>;

/** One request for every client: synchronous, on the calling thread. */
struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpPairs query;    ///< appended to the URL in this order, each name and value percent-encoded
    HttpPairs headers;
    std::string body;
    /** Connect time-out, and the longest wait for the next byte of the reply. A transfer
     *  that moves fewer than kSlowTransferFloor bytes a second for this long also ends
     *  as a time-out, so a server that trickles cannot hold a request for hours. */
    std::chrono::milliseconds timeout{std::chrono::seconds(30)};
    /** Redirects go to http and https only. Headers other than Accept and Content-Type
     *  (keys and tokens among them) are never sent to another scheme, host or port. */
    bool follow_redirects = true;
    /** Stop after the status line and headers: the body of a reply is not read,
     *  except for an error status (400 and up), whose first kMaxErrorBody bytes are
     *  (the service's words on what went wrong). */
    bool headers_only = false;
    /** A body larger than this fails with HttpError::Kind::Other. */
    std::size_t max_body_bytes = std::size_t{256} * 1024 * 1024;
    /** When set, the request gives up within 200 ms by throwing OperationCancelled,
     *  at any stage: connecting, waiting for the reply, or reading it. */
    CancelFlagPtr cancel;
};

/** How much of an error reply's body a headers-only request reads. */
inline constexpr std::size_t kMaxErrorBody = 16 * 1024;

/** Bytes per second below which a transfer counts as stalled (see HttpRequest::timeout). */
inline constexpr std::size_t kSlowTransferFloor = 1024;

struct HttpResponse {
    long status = 0;
    std::string reason;     ///< from the status line, or the standard phrase when it has none
    std::string final_url;  ///< after redirects
    HttpPairs headers;      ///< of the final reply, names as sent
    std::string body;

    /** A header's value by case-insensitive name. */
    std::optional<std::string> header(std::string_view name) const;
};

/** A transport failure (no HTTP status was received, or the transfer broke off). */
class HttpError : public std::runtime_error {
public:
    enum class Kind { Timeout, Connection, Other };
    HttpError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

/** Sends the request; throws HttpError, or OperationCancelled once the request's cancel
 *  flag is set. An HTTP error status is not an exception. */
HttpResponse http_send(const HttpRequest& request);

/** How a client turns a transport failure into its own error: it throws that. */
using HttpFailure = std::function<void(const HttpError& error)>;

/** The run every client makes around one request: gives up at once when `cancel` is
 *  set, sends the request with it as its flag, hands a transport failure to `fail`
 *  (which throws the client's own error; should it return, the HttpError goes on), and
 *  gives up when the flag was set while the reply came in. So a cancelled request
 *  always ends as OperationCancelled, never as a failure. An HTTP error status is
 *  not a failure here. */
HttpResponse send_cancellable(HttpRequest request, const CancelFlagPtr& cancel, const HttpFailure& fail);

/** The standard reason phrase of a status code ("Not Found"), or empty. */
std::string standard_reason_phrase(long status);

/** Percent-encodes UTF-8 bytes: unreserved bytes (A-Z a-z 0-9 - . _ ~) stay, every
 *  other byte becomes %XX with upper-case hex digits. */
std::string percent_encode(std::string_view text);

/** percent_encode for one segment of a URL path: a segment of only "." or ".." is
 *  sent as "%2E" or "%2E%2E", since a bare dot segment would be removed from the path
 *  by libcurl and by servers alike, and the text would be lost. */
std::string percent_encode_path_segment(std::string_view text);

}  // namespace zorblax
