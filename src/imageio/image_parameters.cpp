/*
 * Converts ImageParameters to text and back in two forms: a readable layout whose last line lists
 * pairs, and a JSON object. format_parameters builds that line with append_pair; parse_parameters
 * takes it apart with split_pairs and hands the pairs to assign, which fills the fields.
 * format_story and parse_story walk one shared table, so a string field added there is both
 * written and read. Text without a pair line comes back as free text, an unusable story as
 * nothing.
 */
#include "imageio/image_metadata.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>

#ifndef ZORBLAX_VERSION
#define ZORBLAX_VERSION "0"
#endif

namespace zorblax {
namespace {

// Written into new texts and matched by parse_parameters to recognise them, so changing it makes
// texts already in files read as another tool's.
constexpr std::string_view kGeneratorPrefix = "Zorblax Me";

// Tells append_pair which values split_pairs could misread if written bare: "a, b" needs quotes,
// "2/4" does not. The empty check comes first because front() and back() need at least one
// character.
bool needs_quotes(std::string_view value) {
    if (value.empty()) return false;
    if (value.front() == ' ' || value.back() == ' ' || value.front() == '"') return true;
    return value.find_first_of(",:\n\r\"") != std::string_view::npos;
}

void append_pair(std::string& line, std::string_view key, std::string_view value) {
    if (value.empty()) return;
    if (!line.empty()) line += ", ";
    line += key;
    line += ": ";
    if (needs_quotes(value)) {
        // dump() escapes line breaks, which keeps the pairs on one line, and the replace handler
        // swaps invalid UTF-8 for U+FFFD where the default would throw.
        line += nlohmann::json(std::string(value)).dump(-1, ' ', false,
                                                         nlohmann::json::error_handler_t::replace);
    } else {
        line += value;
    }
}

/** One "Key: value" list, split the way it was written; nothing when the line is not one. */
std::optional<std::vector<std::pair<std::string, std::string>>> split_pairs(std::string_view line) {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t at = 0;
    while (at < line.size()) {
        // In "Seed: 42, Size: 1x1" the first colon is at 4, the value ends at the comma at 8, and
        // the next key starts at 10.
        const std::size_t colon = line.find(": ", at);
        if (colon == std::string_view::npos || colon == at) return std::nullopt;
        std::string key(line.substr(at, colon - at));
        // Rejects prose: "a cat, style: oil" would give the key "a cat, style", so the line is no
        // list of pairs.
        if (key.find(',') != std::string::npos || key.find('"') != std::string::npos) return std::nullopt;
        at = colon + 2;
        std::string value;
        if (at < line.size() && line[at] == '"') {
            // A backslash skips two characters so an escaped quote does not close the value. That
            // skip can pass the end of the line, hence the >= test for a missing closing quote.
            std::size_t end = at + 1;
            while (end < line.size() && line[end] != '"') end += line[end] == '\\' ? 2 : 1;
            if (end >= line.size()) return std::nullopt;
            try {
                value = nlohmann::json::parse(line.substr(at, end - at + 1)).get<std::string>();
            } catch (const nlohmann::json::exception&) {
                return std::nullopt;
            }
            at = end + 1;
        } else {
            const std::size_t comma = line.find(", ", at);
            const std::size_t stop = comma == std::string_view::npos ? line.size() : comma;
            value = std::string(line.substr(at, stop - at));
            at = stop;
        }
        pairs.emplace_back(std::move(key), std::move(value));
        if (at == line.size()) break;
        if (line.substr(at, 2) != ", ") return std::nullopt;
        at += 2;
    }
    // An empty line gives no pairs, so a text ending in a line break is treated as free text.
    if (pairs.empty()) return std::nullopt;
    return pairs;
}

// Keys match case-sensitively. A repeated "Model" keeps its last value, while unknown keys go to
// extra in the order read, duplicates included.
void assign(ImageParameters& parameters, std::string key, std::string value) {
    if (key == "Service") parameters.service = std::move(value);
    else if (key == "Model") parameters.model = std::move(value);
    else if (key == "Size") parameters.size = std::move(value);
    else if (key == "Quality") parameters.quality = std::move(value);
    else if (key == "Background") parameters.background = std::move(value);
    else if (key == "Batch") parameters.batch = std::move(value);
    else if (key == "Domain") parameters.domain = std::move(value);
    else if (key == "Style") parameters.style = std::move(value);
    else if (key == "Prompt type") parameters.prompt_type = std::move(value);
    else if (key == "Run") parameters.run = std::move(value);
    else if (key == "Generator") parameters.generator = std::move(value);
    else if (key == "Seed") {
        std::int64_t seed = 0;
        const char* end = value.data() + value.size();
        auto [ptr, ec] = std::from_chars(value.data(), end, seed);
        // The whole value must be a number that fits: "42" becomes the seed, while "42x" or an
        // overflowing number is kept as text in extra.
        if (ec == std::errc() && ptr == end) parameters.seed = seed;
        else parameters.extra.emplace_back(std::move(key), std::move(value));
    } else {
        parameters.extra.emplace_back(std::move(key), std::move(value));
    }
}

// Lines are cut at '\n', so CRLF breaks leave a '\r' that would otherwise stick to the last value
// or the prompt.
std::string_view without_cr(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

}  // namespace

std::string generator_name() { return std::string(kGeneratorPrefix) + " " + ZORBLAX_VERSION; }

std::string format_parameters(const ImageParameters& p) {
    std::string line;
    append_pair(line, "Service", p.service);
    append_pair(line, "Model", p.model);
    // Tests for presence, not value, so a seed of 0 is written too.
    if (p.seed) append_pair(line, "Seed", std::to_string(*p.seed));
    append_pair(line, "Size", p.size);
    append_pair(line, "Quality", p.quality);
    append_pair(line, "Background", p.background);
    append_pair(line, "Domain", p.domain);
    append_pair(line, "Style", p.style);
    append_pair(line, "Prompt type", p.prompt_type);
    append_pair(line, "Run", p.run);
    append_pair(line, "Batch", p.batch);
    for (const auto& [key, value] : p.extra) append_pair(line, key, value);
    append_pair(line, "Generator", p.generator);
    std::string text = p.prompt;
    // The layout other tools read; a one-line value, so a line break becomes a space.
    if (!p.negative_prompt.empty()) {
        std::string negative = p.negative_prompt;
        std::replace(negative.begin(), negative.end(), '\n', ' ');
        text += "\nNegative prompt: " + negative;
    }
    return text + "\n" + line;
}

namespace {

constexpr int kStoryVersion = 1;

using StoryField = std::string ImageParameters::*;
// The seed and extra are not plain strings, so format_story and parse_story handle them apart from
// this table. Renaming an entry makes that field come back empty from stories already written;
// without "prompt" the story is refused.
constexpr std::pair<const char*, StoryField> kStoryFields[] = {
    {"prompt", &ImageParameters::prompt},
    {"negative_prompt", &ImageParameters::negative_prompt},
    {"service", &ImageParameters::service},
    {"model", &ImageParameters::model},
    {"size", &ImageParameters::size},
    {"quality", &ImageParameters::quality},
    {"background", &ImageParameters::background},
    {"batch", &ImageParameters::batch},
    {"domain", &ImageParameters::domain},
    {"style", &ImageParameters::style},
    {"prompt_type", &ImageParameters::prompt_type},
    {"run", &ImageParameters::run},
    {"generator", &ImageParameters::generator},
};

}  // namespace

std::string format_story(const ImageParameters& p) {
    nlohmann::ordered_json story;
    story["story"] = kStoryVersion;
    for (const auto& [name, field] : kStoryFields) {
        if (!(p.*field).empty()) story[name] = p.*field;
    }
    if (p.seed) story["seed"] = *p.seed;
    if (!p.extra.empty()) story["extra"] = p.extra;
    return story.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// A field of the wrong JSON type throws inside value() or get(), and the catch turns that into
// nothing, so no half-filled result gets out.
std::optional<ImageParameters> parse_story(std::string_view text) {
    try {
        const nlohmann::json story = nlohmann::json::parse(text);
        if (!story.is_object()) return std::nullopt;
        const auto version = story.find("story");
        if (version == story.end() || !version->is_number_integer() || version->get<int>() < 1 ||
            version->get<int>() > kStoryVersion) {
            return std::nullopt;
        }
        ImageParameters p;
        for (const auto& [name, field] : kStoryFields) p.*field = story.value(name, std::string());
        if (const auto seed = story.find("seed"); seed != story.end()) p.seed = seed->get<std::int64_t>();
        if (const auto extra = story.find("extra"); extra != story.end()) {
            p.extra = extra->get<std::vector<std::pair<std::string, std::string>>>();
        }
        if (p.prompt.empty()) return std::nullopt;
        return p;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

std::optional<ImageParameters> parse_parameters(std::string_view text) {
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return std::nullopt;
    ImageParameters parameters;
    const std::size_t last_break = text.rfind('\n');
    const std::string_view last_line =
        without_cr(last_break == std::string_view::npos ? text : text.substr(last_break + 1));
    // The layout always breaks the line before its pairs; a single line, even one that
    // reads "Key: value", is somebody's comment.
    auto pairs = last_break == std::string_view::npos ? std::nullopt : split_pairs(last_line);
    if (!pairs) {
        parameters.prompt = std::string(text);
        parameters.free_text = true;
        return parameters;
    }
    // Has to run before the prompt is cut, because the Generator pair decides below whether the
    // text is ours.
    for (auto& [key, value] : *pairs) assign(parameters, std::move(key), std::move(value));
    std::string_view prompt = last_break == std::string_view::npos ? std::string_view{} : text.substr(0, last_break);
    // Other tools put a "Negative prompt: ..." line between the prompt and the pairs; in
    // our own text such a line is part of the prompt the user wrote.
    const bool ours = parameters.generator == kGeneratorPrefix ||
                      parameters.generator.starts_with(std::string(kGeneratorPrefix) + " ");
    const std::size_t negative = ours ? std::string_view::npos : prompt.rfind("Negative prompt: ");
    if (negative != std::string_view::npos && (negative == 0 || prompt[negative - 1] == '\n')) {
        // 17 is the length of "Negative prompt: ". Inserting at the front of extra keeps the order
        // of the text; the negative_prompt field itself stays empty.
        parameters.extra.insert(parameters.extra.begin(),
                                {"Negative prompt", std::string(without_cr(prompt.substr(negative + 17)))});
        prompt = prompt.substr(0, negative == 0 ? 0 : negative - 1);
    }
    parameters.prompt = std::string(without_cr(prompt));
    return parameters;
}

}  // namespace zorblax
