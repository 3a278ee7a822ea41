/*
 * Picks an image model from an OpenAI account's listing and words the warning or error that goes
 * with it. Days travel as "YYYY-MM-DD" text and become calendar days for comparison; the UTC clock
 * stands in when the caller gives no date. A shutdown date that does not parse, an empty one
 * included, counts as no known shutdown: the model stays eligible and no warning is given.
 */
#include "credentials/openai_image_model.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <tuple>

namespace zorblax {

namespace {

std::string today_utc() {
    const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
    char text[16];
    // Zero padding keeps the text at the ten characters parse_day asks for, as in 2025-03-07.
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()),
                  static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
    return text;
}

/** "YYYY-MM-DD" as a day, or nothing for any other text. */
std::optional<std::chrono::sys_days> parse_day(const std::string& text) {
    int year = 0;
    unsigned month = 0;
    unsigned day = 0;
    char rest = 0;
    // The %c catches leftovers: three conversions mean the day ended the text, a fourth means
    // something followed it.
    if (text.size() != 10 || std::sscanf(text.c_str(), "%4d-%2u-%2u%c", &year, &month, &day, &rest) != 3) return {};
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)};
    // Refuses days the calendar lacks, such as 2025-02-30.
    if (!date.ok()) return {};
    return std::chrono::sys_days(date);
}

/** Whether the model is gone by `today`: its shutdown date is today or earlier. */
bool shut_down(const OpenAIModelEntry& model, const std::string& today) {
    const auto shutdown = parse_day(model.shutdown_date);
    const auto now = parse_day(today);
    return shutdown && now && *shutdown <= *now;
}

}  // namespace

std::optional<std::string> choose_openai_image_model(const std::vector<OpenAIModelEntry>& listing,
                                                     const std::string& today_or_empty) {
    const std::string today = today_or_empty.empty() ? today_utc() : today_or_empty;
    const auto dalle = std::find_if(listing.begin(), listing.end(), [&](const auto& m) {
        return m.id == "dall-e-3" && !shut_down(m, today);
    });
    if (dalle != listing.end()) return dalle->id;
    const OpenAIModelEntry* newest = nullptr;
    for (const auto& model : listing) {
        if (!model.id.starts_with("gpt-image-") || shut_down(model, today)) continue;
        // Equal creation times fall back to the id, so the listing's order does not decide:
        // gpt-image-2 beats gpt-image-1.
        if (!newest || std::tie(model.created, model.id) > std::tie(newest->created, newest->id)) newest = &model;
    }
    if (newest) return newest->id;
    return std::nullopt;
}

std::string openai_shutdown_warning(const std::vector<OpenAIModelEntry>& listing, const std::string& model,
                                    const std::string& today_or_empty) {
    const auto entry = std::find_if(listing.begin(), listing.end(), [&](const auto& m) { return m.id == model; });
    if (entry == listing.end()) return {};
    const auto shutdown = parse_day(entry->shutdown_date);
    const auto today = parse_day(today_or_empty.empty() ? today_utc() : today_or_empty);
    // With today at 2025-01-01, a shutdown on 2025-01-31 is warned of and one on 2025-02-01 is
    // not; past dates get through here too.
    if (!shutdown || !today || *shutdown > *today + std::chrono::days(30)) return {};
    const std::string when = *shutdown <= *today ? " was shut down on " : " shuts down on ";
    return "OpenAI's " + model + when + entry->shutdown_date +
           ": choose another image model in OPENAI_IMAGE_MODEL (Edit > Settings)";
}

std::string no_openai_image_model_error() {
    return "No image model available: the account's model list has neither dall-e-3 nor a gpt-image model. "
           "Set OPENAI_IMAGE_MODEL (Edit > Settings) to an image model the account can use";
}

}  // namespace zorblax
