#include "net/http.h"

#include "net/key_transport.h"
#include "base/secret_text.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace zorblax {
namespace {

void global_init_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

using Clock = std::chrono::steady_clock;

/** One exchange with one server: a redirect ends it, and the next hop is a new one. */
struct Transfer {
    const HttpRequest* request = nullptr;
    HttpResponse response;
    bool stopped_after_headers = false;
    bool redirect = false;  ///< a redirect to follow; its body is not read
    bool body_too_large = false;
    std::size_t header_bytes = 0;  ///< of this reply, interim ones included
    bool headers_too_large = false;

    // Pace: the transfer must move floor_bytes within every stretch of the time-out.
    // Silence is the extreme case; a server that trickles a few bytes a second is
    // caught the same way. Measured here and not with libcurl's low-speed check,
    // which averages over several seconds and so waits longer than asked.
    std::size_t floor_bytes = 1;
    Clock::time_point window_start = Clock::now();
    std::size_t window_bytes = 0;
    std::size_t window_received = 0;  ///< of window_bytes, those of the reply
    curl_off_t last_uploaded = 0;
    bool too_slow = false;
    bool cancelled = false;

    void moved(std::size_t bytes) {
        window_bytes += bytes;
        if (window_bytes >= floor_bytes) {
            window_start = Clock::now();
            window_bytes = 0;
            window_received = 0;
        }
    }
    void received(std::size_t bytes) {
        window_received += bytes;
        moved(bytes);
    }
    bool cancel_requested() const { return request->cancel && request->cancel->cancelled(); }
};

// Called by libcurl while the transfer runs, also when nothing moves.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
    auto* t = static_cast<Transfer*>(user);
    if (uploaded > t->last_uploaded) {
        t->moved(static_cast<std::size_t>(uploaded - t->last_uploaded));
        t->last_uploaded = uploaded;
    }
    if (t->cancel_requested()) {
        t->cancelled = true;
        return 1;
    }
    if (Clock::now() - t->window_start >= t->request->timeout) {
        t->too_slow = true;
        return 1;
    }
    return 0;
}

// Far above what any service sends; libcurl itself refuses a single line longer than this.
constexpr std::size_t kMaxHeaderBytes = 100 * 1024;

const std::string& headers_too_large_message() {
    static const std::string message = "the server sent more than " + std::to_string(kMaxHeaderBytes / 1024) + " kB of headers";
    return message;
}

bool is_redirect(long status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

// Every reply starts with a status line (a proxy's answer to CONNECT never reaches
// here: CURLOPT_SUPPRESS_CONNECT_HEADERS); interim 1xx replies come before the real one.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    t->received(length);
    t->header_bytes += length;
    if (t->header_bytes > kMaxHeaderBytes) {
        t->headers_too_large = true;
        return 0;
    }
    std::string_view line = trim(std::string_view(data, length));
    if (line.starts_with("HTTP/")) {
        t->response.headers.clear();
        t->response.reason.clear();
        const auto first_space = line.find(' ');
        if (first_space != std::string_view::npos) {
            std::string_view rest = line.substr(first_space + 1);
            const auto second_space = rest.find(' ');
            const std::string code(rest.substr(0, second_space));
            t->response.status = std::strtol(code.c_str(), nullptr, 10);
            if (second_space != std::string_view::npos) t->response.reason = std::string(trim(rest.substr(second_space + 1)));
        }
        return length;
    }
    if (line.empty()) {
        const long status = t->response.status;
        if (status >= 100 && status < 200) return length;
        t->redirect = t->request->follow_redirects && is_redirect(status) && t->response.header("Location").has_value();
        if ((t->request->headers_only && status < 400) || t->redirect) {
            t->stopped_after_headers = true;
            return 0;  // ends the transfer before any byte of the body is read
        }
        return length;
    }
    const auto colon = line.find(':');
    if (colon != std::string_view::npos) {
        t->response.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                         std::string(trim(line.substr(colon + 1))));
    }
    return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    t->received(length);
    if (t->request->headers_only) {
        // An error reply: its start is enough, and the rest is never waited for.
        const std::size_t room = kMaxErrorBody - std::min(kMaxErrorBody, t->response.body.size());
        t->response.body.append(data, std::min(room, length));
        if (length < room) return length;
        t->stopped_after_headers = true;
        return 0;
    }
    if (t->response.body.size() + length > t->request->max_body_bytes) {
        t->body_too_large = true;
        return 0;
    }
    t->response.body.append(data, length);
    return length;
}

HttpError::Kind kind_of(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return HttpError::Kind::Timeout;
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
            return HttpError::Kind::Connection;
        default:
            return HttpError::Kind::Other;
    }
}

std::string full_url(const HttpRequest& request) {
    if (request.query.empty()) return request.url;
    std::string url = request.url;
    char separator = url.find('?') == std::string::npos ? '?' : '&';
    for (const auto& [name, value] : request.query) {
        url += separator;
        url += percent_encode(name);
        url += '=';
        url += percent_encode(value);
        separator = '&';
    }
    return url;
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

/** Scheme, host and port of a URL (default port filled in), lower case; empty when
 *  the URL cannot be read. */
struct Origin {
    std::string scheme, host, port;
    bool operator==(const Origin&) const = default;
};

Origin origin_of(const std::string& url) {
    std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
    Origin origin;
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return origin;
    auto part = [&](CURLUPart which, unsigned flags) {
        char* value = nullptr;
        std::string text;
        if (curl_url_get(handle.get(), which, &value, flags) == CURLUE_OK && value) text = value;
        curl_free(value);
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
        return text;
    };
    origin.scheme = part(CURLUPART_SCHEME, 0);
    origin.host = part(CURLUPART_HOST, 0);
    origin.port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    return origin;
}

/** The Location of a redirect as an absolute URL; empty when it cannot be read. */
std::string resolve(const std::string& base, const std::string& location) {
    std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return {};
    if (curl_url_set(handle.get(), CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE) !=
        CURLUE_OK) {
        return {};
    }
    char* url = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_URL, &url, 0) != CURLUE_OK || !url) return {};
    std::string absolute = url;
    curl_free(url);
    return absolute;
}

/** Headers that say nothing about the user and may follow a redirect anywhere. */
bool harmless_header(const std::string& name) { return iequals(name, "Accept") || iequals(name, "Content-Type"); }

/** Headers that carry a key or token. */
bool credential_header(const std::string& name) {
    return iequals(name, "Authorization") || iequals(name, "x-goog-api-key");
}

/** What one hop sends. */
struct Hop {
    std::string url;
    std::string method;
    const std::string* body = nullptr;
    HttpPairs headers;
};

struct HopResult {
    Transfer transfer;
    std::string effective_url;
    std::string redirect_url;
};

void set_body(CURL* c, const std::string& body) {
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
}

struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

// How often a waiting transfer looks at its cancel flag.
constexpr int kPollMs = 50;

HopResult run_hop(const HttpRequest& request, const Hop& hop) {
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!curl || !multi) throw HttpError(HttpError::Kind::Other, "could not start an HTTP transfer");
    CURL* c = curl.get();

    HopResult result;
    Transfer& transfer = result.transfer;
    transfer.request = &request;
    const auto timeout_ms = std::max<long>(1, static_cast<long>(request.timeout.count()));
    transfer.floor_bytes = std::max<std::size_t>(1, kSlowTransferFloor * static_cast<std::size_t>(timeout_ms) / 1000);
    char error_buffer[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(c, CURLOPT_URL, hop.url.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed here, hop by hop, so each hop decides which headers go.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // libcurl sends loopback requests through a proxy from the environment too, and a
    // plain http:// one reads them, keys and all. This computer is reached directly;
    // anything else goes through the proxy, over https inside its CONNECT tunnel (a key
    // never travels plain http:// to another computer, see key_transport_refusal).
    if (loopback_url(hop.url)) curl_easy_setopt(c, CURLOPT_PROXY, "");
    // A proxy's own "200 Connection established" is not the server's reply.
    curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, std::max<long>(1, (timeout_ms + 999) / 1000));
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

    if (hop.method == "POST") {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        set_body(c, *hop.body);
    } else if (hop.method == "HEAD") {
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else if (hop.method != "GET") {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
        if (!hop.body->empty()) set_body(c, *hop.body);
    }

    curl_slist* raw_headers = nullptr;
    for (const auto& [name, value] : hop.headers) {
        const std::string line = name + ": " + value;
        raw_headers = curl_slist_append(raw_headers, line.c_str());
    }
    // libcurl would otherwise add "Expect: 100-continue" to larger POST bodies.
    raw_headers = curl_slist_append(raw_headers, "Expect:");
    std::unique_ptr<curl_slist, SlistDeleter> header_list(raw_headers);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, raw_headers);

    // The multi interface lets this thread wake every kPollMs to look at the cancel
    // flag, also while a connection is being made or no byte arrives.
    curl_multi_add_handle(multi.get(), c);
    int running = 1;
    while (running > 0) {
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
        if (running == 0) break;
        if (transfer.cancel_requested()) {
            transfer.cancelled = true;
            break;
        }
        curl_multi_poll(multi.get(), nullptr, 0, kPollMs, nullptr);
    }
    CURLcode code = CURLE_OK;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
        if (message->msg == CURLMSG_DONE) code = message->data.result;
    }
    curl_multi_remove_handle(multi.get(), c);

    if (transfer.cancelled) throw OperationCancelled();
    if (transfer.body_too_large) {
        throw HttpError(HttpError::Kind::Other,
                        "the reply is larger than " + std::to_string(request.max_body_bytes) + " bytes");
    }
    // libcurl reports a header line beyond its own limit as running out of memory,
    // without a word in the error buffer: once the status line has come and no byte
    // of the body, that is what it means.
    const bool header_line_refused =
        code == CURLE_OUT_OF_MEMORY && transfer.response.body.empty() &&
        (transfer.response.status != 0 || std::string_view(error_buffer).find("header") != std::string_view::npos);
    if (transfer.headers_too_large || header_line_refused) {
        throw HttpError(HttpError::Kind::Other, headers_too_large_message());
    }
    if (transfer.too_slow) {
        const std::string period = std::to_string(request.timeout.count()) + " ms";
        throw HttpError(HttpError::Kind::Timeout,
                        transfer.window_received == 0
                            ? "no data received for " + period
                            : "fewer than " + std::to_string(transfer.floor_bytes) + " bytes received in " + period);
    }
    const bool stopped_on_purpose = transfer.stopped_after_headers && code == CURLE_WRITE_ERROR;
    if (code != CURLE_OK && !stopped_on_purpose) {
        std::string message = curl_easy_strerror(code);
        if (error_buffer[0] != '\0') message += std::string(": ") + error_buffer;
        throw HttpError(kind_of(code), message);
    }

    char* effective = nullptr;
    curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective);
    result.effective_url = effective ? effective : hop.url;
    if (transfer.redirect) result.redirect_url = resolve(result.effective_url, *transfer.response.header("Location"));
    if (transfer.response.status == 0) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &transfer.response.status);
    return result;
}

constexpr int kMaxRedirects = 20;

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (iequals(key, name)) return value;
    }
    return std::nullopt;
}

HttpResponse send_cancellable(HttpRequest request, const CancelFlagPtr& cancel, const HttpFailure& fail) {
    request.cancel = cancel;
    throw_if_cancelled(cancel);
    HttpResponse response;
    try {
        response = http_send(request);
    } catch (const HttpError& e) {
        if (fail) fail(e);
        throw;
    }
    throw_if_cancelled(cancel);
    return response;
}

HttpResponse http_send(const HttpRequest& request) {
    global_init_once();
    throw_if_cancelled(request.cancel);
    for (const auto& [name, value] : request.headers) {
        // A line break would end the header early and let the rest pass as headers of
        // their own. The value is often a key, so the message does not quote it.
        if (has_control_character(name) || has_control_character(value)) {
            throw HttpError(HttpError::Kind::Other, "a request header contains a control character");
        }
    }

    Hop hop{full_url(request), request.method, &request.body, request.headers};
    // Over plain http:// anyone on the way reads the key; only this computer is spared.
    if (std::any_of(request.headers.begin(), request.headers.end(),
                    [](const auto& header) { return credential_header(header.first); })) {
        if (std::string refusal = key_transport_refusal(hop.url); !refusal.empty()) {
            throw HttpError(HttpError::Kind::Other, refusal);
        }
    }
    const Origin first_origin = origin_of(hop.url);
    const std::string no_body;
    for (int redirects = 0;; ++redirects) {
        HopResult result = run_hop(request, hop);
        if (result.transfer.redirect && !result.redirect_url.empty()) {
            if (redirects == kMaxRedirects) {
                throw HttpError(HttpError::Kind::Other,
                                "Number of redirects hit maximum amount: more than " + std::to_string(kMaxRedirects));
            }
            const Origin next = origin_of(result.redirect_url);
            if (next.scheme != "http" && next.scheme != "https") {
                throw HttpError(HttpError::Kind::Other, "a redirect leads to an unsupported protocol");
            }
            // Keys and tokens were meant for the first server only; once the chain
            // leaves it, only the harmless headers go on.
            if (next != first_origin) {
                std::erase_if(hop.headers, [](const auto& header) { return !harmless_header(header.first); });
            }
            const long status = result.transfer.response.status;
            if ((status == 303 && hop.method != "HEAD") || ((status == 301 || status == 302) && hop.method == "POST")) {
                hop.method = "GET";
                hop.body = &no_body;
            }
            hop.url = result.redirect_url;
            throw_if_cancelled(request.cancel);
            continue;
        }
        HttpResponse response = std::move(result.transfer.response);
        response.final_url = result.effective_url;
        if (response.reason.empty()) response.reason = standard_reason_phrase(response.status);
        return response;
    }
}

std::string standard_reason_phrase(long status) {
    switch (status) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non-Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Content Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 418: return "I'm a Teapot";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Content";
        case 423: return "Locked";
        case 424: return "Failed Dependency";
        case 425: return "Too Early";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 506: return "Variant Also Negotiates";
        case 507: return "Insufficient Storage";
        case 508: return "Loop Detected";
        case 510: return "Not Extended";
        case 511: return "Network Authentication Required";
        default: return {};
    }
}

std::string percent_encode(std::string_view text) {
    if (text.empty()) return {};
    global_init_once();
    // libcurl leaves exactly the unreserved bytes as they are; the handle is not used.
    std::unique_ptr<char, decltype(&curl_free)> escaped(
        curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size())), &curl_free);
    if (!escaped) throw HttpError(HttpError::Kind::Other, "could not encode a URL part");
    return escaped.get();
}

std::string percent_encode_path_segment(std::string_view text) {
    if (text == ".") return "%2E";
    if (text == "..") return "%2E%2E";
    return percent_encode(text);
}

}  // namespace zorblax
