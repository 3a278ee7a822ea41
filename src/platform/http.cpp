/*
 * Runs one blocking HTTP transfer through a libcurl easy handle and gathers the reply in memory.
 * The sending function sets the options and starts the transfer; libcurl then calls back for
 * header lines, body chunks and progress, and these callbacks share one Transfer object on the
 * sender's stack. A callback can only end a transfer by its return value, so it first records the
 * reason in a flag there. Once libcurl returns, the sender reads those flags before the result
 * code, and either throws an HttpError or completes the response. An HTTP error status comes back
 * as a normal response.
 */
#include "platform/http.h"

#include "platform/secret_text.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace zorblax {
namespace {

// curl_global_init sets up state for the whole process, so call_once lets the first request run it
// while requests on other threads wait for it to finish.
void global_init_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool iequals(std::string_view a, std::string_view b) {
    // Sizes are compared first because std::equal takes its length from a alone and would read
    // past a shorter b. The casts matter since tolower is undefined for negative char values.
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

// What the callbacks share during one transfer. The flags tell apart endings that libcurl reports
// with the same code: both stopped_after_headers and body_too_large surface as a write error.
// last_activity starts at construction, so the time spent connecting counts towards a stall too.
struct Transfer {
    const HttpRequest* request = nullptr;
    HttpResponse response;
    bool stopped_after_headers = false;
    bool body_too_large = false;
    // Stall detection: libcurl's low-speed check averages over several seconds, so a
    // request that has just sent its body would wait that much longer than asked.
    std::chrono::steady_clock::time_point last_activity = std::chrono::steady_clock::now();
    curl_off_t last_uploaded = 0;
    bool stalled = false;
};

// Called by libcurl at least once a second; ends a transfer on which no byte has moved
// in either direction for the request's time-out.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
    auto* t = static_cast<Transfer*>(user);
    const auto now = std::chrono::steady_clock::now();
    // Only sent bytes are noticed here; received ones refresh last_activity in on_header and
    // on_body. Testing for a different count rather than a larger one also accepts a count that
    // starts over. With a time-out of 30 s and the last byte at 12 s, the first call at 42 s or
    // later ends the transfer.
    if (uploaded != t->last_uploaded) {
        t->last_uploaded = uploaded;
        t->last_activity = now;
    }
    if (now - t->last_activity >= t->request->timeout) {
        t->stalled = true;
        // A non-zero return makes libcurl abort; http_send then finds stalled set and reports a
        // time-out instead of an aborted callback.
        return 1;
    }
    return 0;
}

// Every reply in a redirect chain starts with a status line; only the last one's
// status, reason and headers are kept.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    // libcurl takes a return value other than this length as a failure, so each path that goes on
    // must return it, also for lines that are ignored.
    const std::size_t length = size * count;
    t->last_activity = std::chrono::steady_clock::now();
    std::string_view line = trim(std::string_view(data, length));
    if (line.starts_with("HTTP/")) {
        t->response.headers.clear();
        t->response.reason.clear();
        const auto first_space = line.find(' ');
        // "HTTP/1.1 404 Not Found" leaves "404 Not Found", which splits into 404 and "Not Found".
        // "HTTP/2 200" has no second space, so the code is 200 and the reason stays empty until
        // http_send fills it in.
        if (first_space != std::string_view::npos) {
            std::string_view rest = line.substr(first_space + 1);
            const auto second_space = rest.find(' ');
            const std::string code(rest.substr(0, second_space));
            t->response.status = std::strtol(code.c_str(), nullptr, 10);
            if (second_space != std::string_view::npos) t->response.reason = std::string(trim(rest.substr(second_space + 1)));
        }
        return length;
    }
    // A blank line ends one block of headers, which need not be the final one. After an interim
    // 1xx reply, or a redirect with a Location that libcurl will follow, another status line is
    // still to come, so a headers-only request must not stop there.
    if (line.empty()) {
        const long status = t->response.status;
        const bool interim = status >= 100 && status < 200;
        const bool redirect_followed = t->request->follow_redirects && status >= 300 && status < 400 &&
                                       t->response.header("Location").has_value();
        if (t->request->headers_only && !interim && !redirect_followed) {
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
    t->last_activity = std::chrono::steady_clock::now();
    // The check comes before the append, so the stored body never exceeds the limit. With a limit
    // of 10 and 8 bytes held, a chunk of 2 is taken, while a chunk of 3 is refused as a whole and
    // ends the transfer.
    if (t->response.body.size() + length > t->request->max_body_bytes) {
        t->body_too_large = true;
        return 0;
    }
    t->response.body.append(data, length);
    return length;
}

// Sorts libcurl's own failures into the kinds a caller can act on. Stalls found by on_progress and
// oversized bodies don't get here, since http_send throws for those before it looks at the code.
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

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    // When a name occurs more than once, the first one received is returned; the others can be
    // reached through headers.
    for (const auto& [key, value] : headers) {
        if (iequals(key, name)) return value;
    }
    return std::nullopt;
}

HttpResponse http_send(const HttpRequest& request) {
    global_init_once();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) throw HttpError(HttpError::Kind::Other, "could not start an HTTP transfer");
    CURL* c = curl.get();

    Transfer transfer;
    // Transfer holds a plain pointer to the caller's request, and libcurl gets one to the
    // Transfer, so both must stay in place until curl_easy_perform returns.
    transfer.request = &request;
    char error_buffer[CURL_ERROR_SIZE] = {};

    const std::string url = full_url(request);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
    // Keeps libcurl from using signals for its time-outs, which would affect the whole process and
    // not suit requests on several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // The allowed schemes are set for redirects as well as for the first address, so a reply can't
    // lead the transfer to another protocol such as file.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 20L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);

    // The lower bound of 1 matters because libcurl reads a connect time-out of 0 as its own
    // default, not as no wait.
    const auto timeout_ms = std::max<long>(1, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // libcurl takes whole seconds here, so the value is rounded up: 1500 ms gives (1500 + 999) /
    // 1000 = 2. This check stands behind the finer one in on_progress.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, std::max<long>(1, (timeout_ms + 999) / 1000));
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    // Progress calls are off by default; without this line on_progress would not run and stalls
    // would be left to the low-speed check.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

    if (request.method == "POST") {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        // libcurl keeps this pointer and does not copy the body, so the request's body must stay
        // unchanged until the transfer ends. The explicit size below lets it contain zero bytes.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.c_str());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    } else if (request.method == "HEAD") {
        // Tells libcurl that no body follows the headers; with only the method name changed it
        // would wait for one.
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else if (request.method != "GET") {
        // Setting POSTFIELDS alone would make this a POST; the custom name keeps methods such as
        // PUT or DELETE on the request line.
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        if (!request.body.empty()) {
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.c_str());
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        }
    }

    // All headers are checked before the list is built, because the raw list has no owner until
    // header_list takes it and a throw in between would leak it.
    for (const auto& [name, value] : request.headers) {
        // A line break would end the header early and let the rest pass as headers of
        // their own. The value is often a key, so the message does not quote it.
        if (has_control_character(name) || has_control_character(value)) {
            throw HttpError(HttpError::Kind::Other, "a request header contains a control character");
        }
    }
    curl_slist* raw_headers = nullptr;
    for (const auto& [name, value] : request.headers) {
        const std::string line = name + ": " + value;
        // curl_slist_append copies the text, so line may go out of scope after each round.
        raw_headers = curl_slist_append(raw_headers, line.c_str());
    }
    // libcurl would otherwise add "Expect: 100-continue" to larger POST bodies.
    raw_headers = curl_slist_append(raw_headers, "Expect:");
    // libcurl uses the list without copying it, so this owner has to live until curl_easy_perform
    // has returned.
    std::unique_ptr<curl_slist, SlistDeleter> header_list(raw_headers);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, raw_headers);

    const CURLcode result = curl_easy_perform(c);
    // Stopping after the headers makes on_header return 0, which libcurl reports as a write error.
    // Only that code together with the flag counts as success; another failure is still thrown
    // below.
    const bool stopped_on_purpose = transfer.stopped_after_headers && result == CURLE_WRITE_ERROR;
    if (transfer.body_too_large) {
        throw HttpError(HttpError::Kind::Other,
                        "the reply is larger than " + std::to_string(request.max_body_bytes) + " bytes");
    }
    if (transfer.stalled) {
        throw HttpError(HttpError::Kind::Timeout,
                        "no data received for " + std::to_string(request.timeout.count()) + " ms");
    }
    if (result != CURLE_OK && !stopped_on_purpose) {
        std::string message = curl_easy_strerror(result);
        if (error_buffer[0] != '\0') message += std::string(": ") + error_buffer;
        throw HttpError(kind_of(result), message);
    }

    char* effective = nullptr;
    curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective);
    // The address belongs to the curl handle and is gone once that is cleaned up, so it is copied
    // into the response here.
    transfer.response.final_url = effective ? effective : url;
    if (transfer.response.status == 0) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &transfer.response.status);
    if (transfer.response.reason.empty()) transfer.response.reason = standard_reason_phrase(transfer.response.status);
    // A member of a local is not moved by a plain return, so without std::move the whole body
    // would be copied.
    return std::move(transfer.response);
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
        // Codes not listed give an empty phrase, so the response's reason stays empty for them.
        default: return {};
    }
}

std::string percent_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    // Reading bytes as unsigned keeps byte >> 4 within 0 to 15, a valid index into kHex. A space
    // (0x20) becomes %20 and é, two bytes in UTF-8, becomes %C3%A9. A slash is encoded as well, so
    // pass single names or values, not a whole path.
    for (unsigned char byte : text) {
        const bool unreserved = std::isalnum(byte) || byte == '-' || byte == '.' || byte == '_' || byte == '~';
        if (unreserved && byte < 0x80) {
            out += static_cast<char>(byte);
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}

}  // namespace zorblax
