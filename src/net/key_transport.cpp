/*
 * Parses an address with libcurl and judges its scheme and host as separate parts, so "localhost"
 * elsewhere in the text does not count. Both public functions share one loopback test and keep no
 * state between calls.
 */
#include "net/key_transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

namespace zorblax {
namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::string lowered_part(CURLU* url, CURLUPart which) {
    char* value = nullptr;
    std::string text;
    if (curl_url_get(url, which, &value, 0) == CURLUE_OK && value) text = value;
    // The string is libcurl's allocation, already copied into `text`; a part that is absent leaves
    // null, which curl_free accepts.
    curl_free(value);
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

/** localhost, 127.0.0.0/8 written as four numbers, or ::1. */
bool loopback_host(const std::string& host) {
    // libcurl returns an IPv6 host with its brackets.
    if (host == "localhost" || host == "[::1]" || host == "::1") return true;
    unsigned a = 0, b = 0, c = 0, d = 0;
    char rest = 0;
    return std::sscanf(host.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &rest) == 4 && a == 127 && b < 256 &&
           c < 256 && d < 256;
}

}  // namespace

bool loopback_url(const std::string& url) {
    std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
    // An address that does not parse is not loopback.
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
    return loopback_host(lowered_part(handle.get(), CURLUPART_HOST));
}

std::string key_transport_refusal(const std::string& url) {
    std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
    const std::string scheme = lowered_part(handle.get(), CURLUPART_SCHEME);
    const std::string host = lowered_part(handle.get(), CURLUPART_HOST);
    if (scheme != "http" || loopback_host(host)) return {};
    return "A key is sent over plain http:// only to this computer, not to " + host + "; use an https:// address.";
}

}  // namespace zorblax
