/*
 * Decides whether a failed request is given up, repeated after a wait the service names, or
 * repeated with back-off. decide_retry() checks for a network failure first, then reads the
 * status, headers and body of the reply, and the order of its branches settles overlapping cases.
 * Helpers pull a wait out of a header or a JSON body and return nothing when it cannot be read, so
 * the next source can be tried. Waits that are read pass through the same lower and upper bounds.
 */
#include "services/retry_policy.h"

#include "base/ascii.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>

namespace zorblax {
namespace {

using nlohmann::json;
using std::chrono::seconds;

// Error replies are flat; deeper nesting is refused while parsing.
constexpr int kMaxJsonDepth = 32;

// Rounds up so a retry never comes early: 0.5 gives 1, 59.123 gives 60, and a negative wait gives
// 1. The upper limit is tested before the cast because converting a huge double to an integer is
// undefined.
seconds bounded(double wait_seconds) {
    if (!(wait_seconds < double(kLongestServiceWait.count()))) return kLongestServiceWait;  // NaN too
    return std::max(seconds(1), seconds(static_cast<long long>(std::ceil(wait_seconds))));
}

std::optional<json> parse_json(const std::string& body) {
    struct TooDeep {};
    try {
        // Throwing from the callback stops the parse at once; returning false would only discard
        // the value and read on. TooDeep is not a json::exception, so it needs its own catch.
        return json::parse(body, [](int depth, json::parse_event_t, json&) {
            if (depth > kMaxJsonDepth) throw TooDeep{};
            return true;
        });
    } catch (const json::exception&) {
        return std::nullopt;
    } catch (const TooDeep&) {
        return std::nullopt;
    }
}

/** "7s", "0.5s", "59.123s": a protobuf Duration as JSON writes it. */
std::optional<seconds> parse_duration(const std::string& text) {
    if (text.size() < 2 || text.back() != 's') return std::nullopt;
    const std::string number = text.substr(0, text.size() - 1);
    // std::stod would also take signs, leading spaces, exponents, "inf" and "nan"; this check
    // refuses them first.
    if (number.find_first_not_of("0123456789.") != std::string::npos) return std::nullopt;
    try {
        std::size_t used = 0;
        const double value = std::stod(number, &used);
        // std::stod stops at the first character it cannot use: "1.2.3" yields 1.2 with 3 of 5
        // characters used, and is refused here.
        if (used != number.size()) return std::nullopt;
        return bounded(value);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

/** Gemini's `error.details[].retryDelay` of a RetryInfo. */
std::optional<seconds> retry_delay(const json& reply) {
    if (!reply.is_object()) return std::nullopt;
    const auto error = reply.find("error");
    if (error == reply.end() || !error->is_object()) return std::nullopt;
    const auto details = error->find("details");
    if (details == error->end() || !details->is_array()) return std::nullopt;
    for (const auto& detail : *details) {
        if (!detail.is_object()) continue;
        const auto delay = detail.find("retryDelay");
        if (delay != detail.end() && delay->is_string()) {
            // An unreadable delay does not end the search; the first entry with a readable one
            // wins, whatever its type.
            if (auto wait = parse_duration(delay->get<std::string>())) return wait;
        }
    }
    return std::nullopt;
}

/** Hugging Face's `estimated_time` (seconds, a number). */
std::optional<seconds> estimated_time(const json& reply) {
    if (!reply.is_object()) return std::nullopt;
    const auto time = reply.find("estimated_time");
    if (time == reply.end() || !time->is_number()) return std::nullopt;
    const double value = time->get<double>();
    // Written as a negation so that NaN is refused along with negative numbers. Zero is accepted
    // and becomes 1 s.
    if (!(value >= 0)) return std::nullopt;
    return bounded(value);
}

std::optional<std::string> header(const ServiceReply& reply, std::string_view name) {
    for (const auto& [key, value] : reply.headers) {
        // Only the header's own name is lowered, so callers must pass the name in lower case.
        if (ascii_lower(key) == name) return value;
    }
    return std::nullopt;
}

/** The wait a reply asks for: Retry-After, else retryDelay, else estimated_time. */
std::optional<seconds> asked_wait(const ServiceReply& reply, const std::optional<json>& body,
                                  std::chrono::system_clock::time_point now) {
    if (const auto value = header(reply, "retry-after")) {
        // An unreadable Retry-After falls through to the body instead of ending the search.
        if (auto wait = parse_retry_after(*value, now)) return wait;
    }
    if (!body) return std::nullopt;
    if (auto wait = retry_delay(*body)) return wait;
    return estimated_time(*body);
}

std::time_t utc_time(std::tm& fields) {
    // timegm reads the fields as UTC; mktime would apply the machine's time zone and shift the
    // wait by its offset.
    return timegm(&fields);
}

std::optional<std::chrono::system_clock::time_point> parse_http_date(std::string_view text) {
    // IMF-fixdate, then the obsolete RFC 850 and asctime forms.
    for (const char* format : {"%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT", "%a %b %d %H:%M:%S %Y"}) {
        // Fresh fields for each format keep a half-matched attempt from leaking into the next. The
        // classic locale below keeps day and month names English, whatever the program's locale.
        std::tm fields{};
        std::istringstream in{std::string(text)};
        in.imbue(std::locale::classic());
        in >> std::get_time(&fields, format);
        if (in.fail()) continue;
        in >> std::ws;
        // Text left after the date means the format did not really match, so the next one is
        // tried.
        if (!in.eof()) continue;
        const std::time_t t = utc_time(fields);
        if (t == -1) continue;
        return std::chrono::system_clock::from_time_t(t);
    }
    return std::nullopt;
}

RetryDecision wait_for(std::optional<seconds> wait, std::string reason) {
    return RetryDecision{RetryDecision::Kind::Wait, wait.value_or(kDefaultServiceWait), std::move(reason)};
}

}  // namespace

bool no_quota_at_all(std::string_view body) {
    // "limit: 0" is 8 characters long, and the character after it decides: "limit: 0," or the end
    // of the text counts, while "limit: 0/1min", "limit: 0.5" and "limit: 05" do not. The search
    // goes on after a rejected match, because a later one may still be a true zero.
    for (std::size_t at = body.find("limit: 0"); at != std::string::npos; at = body.find("limit: 0", at + 1)) {
        const std::size_t next = at + 8;
        if (next >= body.size() || (!std::isdigit(static_cast<unsigned char>(body[next])) && body[next] != '/' &&
                                    body[next] != '.')) {
            return true;
        }
    }
    return false;
}

std::optional<seconds> parse_retry_after(std::string_view value, std::chrono::system_clock::time_point now) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (value.empty()) return std::nullopt;
    if (std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        // Any number of digits: a wait of a year (or of more digits than a number holds)
        // is cut to the longest wait, not read as garbage.
        const std::string_view digits = value.substr(std::min(value.find_first_not_of('0'), value.size()));
        // Leading zeros are already gone, so more than six digits means at least 1,000,000 s, far
        // above the limit, and no conversion is needed. "0000007" gives 7 s, and "0" leaves no
        // digits and gives 1 s.
        if (digits.size() > 6) return kLongestServiceWait;
        return bounded(digits.empty() ? 0.0 : std::stod(std::string(digits)));
    }
    const auto date = parse_http_date(value);
    if (!date) return std::nullopt;
    // A date already past gives a negative difference, which becomes the shortest wait of 1 s.
    return bounded(std::chrono::duration<double>(*date - now).count());
}

RetryDecision decide_retry(const EngineError& error, std::chrono::system_clock::time_point now) {
    if (error.network_failure()) return RetryDecision{RetryDecision::Kind::BackOff, std::nullopt, "network failure"};
    // A default decision is Never, so a failure with neither a network cause nor a reply is not
    // repeated.
    if (!error.reply()) return {};
    const ServiceReply& reply = *error.reply();
    const std::optional<json> body = parse_json(reply.body);
    const std::string folded = ascii_lower(reply.body);
    const bool queue_full = folded.find("queue full") != std::string::npos;

    if (reply.status == 429) {
        // Exhausted quota also arrives as 429, so it must be ruled out before the rate-limit wait
        // below.
        if (folded.find("insufficient_quota") != std::string::npos || no_quota_at_all(reply.body)) {
            return {};
        }
        return wait_for(asked_wait(reply, body, now), queue_full ? "queue full" : "rate limit");
    }
    if (reply.status == 402) {
        if (queue_full) return wait_for(asked_wait(reply, body, now), "queue full");
        return {};
    }
    // Must come before the 5xx branch. A 503 with estimated_time 20 waits 20 s, unless Retry-After
    // or retryDelay names another wait; without that field it falls through to back-off.
    if (reply.status == 503 && body && estimated_time(*body)) {
        return wait_for(asked_wait(reply, body, now), "model loading");
    }
    if (reply.status == 408 || (reply.status >= 500 && reply.status <= 599)) {
        std::optional<seconds> asked;
        // Only the header is consulted here. When it is absent or unreadable, the wait stays empty
        // and no default is filled in, unlike in wait_for().
        if (const auto value = header(reply, "retry-after")) asked = parse_retry_after(*value, now);
        return RetryDecision{RetryDecision::Kind::BackOff, asked, "server error " + std::to_string(reply.status)};
    }
    return {};
}

}  // namespace zorblax
