/*
 * Shortens a service's long error text until it fits into a message. Short bodies pass straight
 * through; a longer one is logged whole, stripped of markup if its start looks like HTML,
 * collapsed to single spaces and then cut. The order matters: collapsing before the cut lets the
 * limit count words, not indentation.
 */
#include "clients/service_text.h"

#include "base/console_log.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace zorblax {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

bool looks_like_html(std::string_view body) {
    // Only the first 1024 bytes are searched, so a tag quoted further down does not turn plain
    // text into HTML.
    const std::string head = lower(body.substr(0, 1024));
    return head.find("<html") != std::string::npos || head.find("<!doctype html") != std::string::npos ||
           head.find("<body") != std::string::npos || head.find("<head") != std::string::npos;
}

/** The HTML without its tags, comments, scripts and styles, with common entities decoded. */
std::string without_markup(const std::string& html) {
    // Lowering works byte by byte and keeps the length, so an offset found in folded is valid in
    // html too.
    const std::string folded = lower(html);
    std::string text;
    text.reserve(html.size());
    std::size_t at = 0;
    while (at < html.size()) {
        if (html[at] != '<') {
            text += html[at++];
            continue;
        }
        std::size_t end;
        if (folded.compare(at, 4, "<!--") == 0) {
            end = folded.find("-->", at);
            // An unclosed comment, script, style or tag swallows the rest of the text.
            end = end == std::string::npos ? html.size() : end + 3;
        } else if (folded.compare(at, 7, "<script") == 0 || folded.compare(at, 6, "<style") == 0) {
            const std::string close = folded.compare(at, 7, "<script") == 0 ? "</script" : "</style";
            end = folded.find(close, at);
            end = end == std::string::npos ? html.size() : folded.find('>', end);
            end = end == std::string::npos ? html.size() : end + 1;
        } else {
            end = html.find('>', at);
            end = end == std::string::npos ? html.size() : end + 1;
        }
        // The space keeps words apart: "a<br>b" becomes "a b", not "ab".
        text += ' ';
        at = end;
    }
    // &amp; must come last: "&amp;lt;" then ends as "&lt;", where decoding it first would go on to
    // "<".
    static const std::pair<const char*, const char*> kEntities[] = {
        {"&nbsp;", " "}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
    for (const auto& [entity, plain] : kEntities) {
        for (auto found = text.find(entity); found != std::string::npos; found = text.find(entity, found + 1))
            text.replace(found, std::char_traits<char>::length(entity), plain);
    }
    return text;
}

std::string collapsed(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    bool space = false;
    for (const unsigned char c : text) {
        if (std::isspace(c)) {
            // The space is only noted here and written before the next visible character, so none
            // appears at either end.
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += static_cast<char>(c);
    }
    return out;
}

/** The text cut to at most `length` bytes, not inside a UTF-8 sequence. */
std::string cut(std::string text, std::size_t length) {
    if (text.size() <= length) return text;
    // If byte 500 continues a sequence, end moves back to its lead byte and the whole character is
    // dropped. The dots come on top, so a limit of 500 gives up to 503 bytes.
    std::size_t end = length;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text + "...";
}

}  // namespace

std::string readable_service_text(const std::string& body, std::string_view what) {
    if (body.size() <= kReadableServiceText) return body;
    // Logs the body exactly as received, so the caller must remove secrets beforehand.
    log_line(std::string(what) + " (full text): " + body);
    const std::string text = looks_like_html(body) ? without_markup(body) : body;
    return cut(collapsed(text), kReadableServiceText);
}

}  // namespace zorblax
