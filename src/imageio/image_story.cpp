/*
 * Turns an ImageStory into two text forms and back: a prompt followed by one line of "Key: value"
 * pairs, and a JSON object. The pair text goes out through append_pair and comes back through
 * split_pairs and assign, so the quoting on one side must match the scanning on the other. The
 * JSON form goes both ways through one table of keys and member pointers. The generator decides in
 * both writers whether the run kind is written, and in the text reader how a "Negative prompt: "
 * line is understood. Pairs the text reader has no field for are kept in extra, so they survive
 * being written again.
 */
#include "imageio/image_story.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <tuple>

#ifndef ZORBLAX_VERSION
#define ZORBLAX_VERSION "0"
#endif

namespace zorblax {
namespace {

// Changing this text would make files already written under it count as another tool's, which
// alters how their prompt is read.
constexpr std::string_view kGeneratorPrefix = "Zorblax Me";

// True for a value that split_pairs could not read back bare. A line break must be escaped because
// the reader takes only the text after the last one as pairs.
bool needs_quotes(std::string_view value) {
    if (value.empty()) return false;
    if (value.front() == ' ' || value.back() == ' ' || value.front() == '"') return true;
    return value.find_first_of(",:\n\r\"") != std::string_view::npos;
}

// Skips an empty value, so callers can pass unset fields without checking them first. A bare value
// is written as it is; a quoted one becomes a JSON string, so "red, blue" keeps its comma inside
// the quotes.
void append_pair(std::string& line, std::string_view key, std::string_view value) {
    if (value.empty()) return;
    if (!line.empty()) line += ", ";
    line += key;
    line += ": ";
    if (needs_quotes(value)) {
        // The replace handler puts a replacement character where the value is not valid UTF-8; the
        // default handler would throw.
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
        const std::size_t colon = line.find(": ", at);
        // A missing ": " or an empty key rejects the whole line, not just this pair, because a
        // partial match suggests ordinary prose.
        if (colon == std::string_view::npos || colon == at) return std::nullopt;
        std::string key(line.substr(at, colon - at));
        // A comma or quote in the key means the scan ran over text that is not a pair: "a cat,
        // mood: calm" would give the key "a cat, mood".
        if (key.find(',') != std::string::npos || key.find('"') != std::string::npos) return std::nullopt;
        at = colon + 2;
        std::string value;
        if (at < line.size() && line[at] == '"') {
            // Looks for the closing quote, stepping two characters over a backslash so that an
            // escaped quote does not end the value. A trailing backslash can carry end past the
            // line, hence the >= test below.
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
            // A bare value runs to the next ", ", so a comma without a space stays in it: "Ratio:
            // 3,2, Steps: 20" gives "3,2" and "20".
            const std::size_t comma = line.find(", ", at);
            const std::size_t stop = comma == std::string_view::npos ? line.size() : comma;
            value = std::string(line.substr(at, stop - at));
            at = stop;
        }
        pairs.emplace_back(std::move(key), std::move(value));
        if (at == line.size()) break;
        // After a quoted value only ", " or the end of the line may follow; Style: "a"b is
        // rejected.
        if (line.substr(at, 2) != ", ") return std::nullopt;
        at += 2;
    }
    if (pairs.empty()) return std::nullopt;
    return pairs;
}

// The name must stand alone or be followed by a space, so a longer word that merely starts with it
// does not match. generator_name produces the second form.
bool is_ours(std::string_view generator) {
    return generator == kGeneratorPrefix || generator.starts_with(std::string(kGeneratorPrefix) + " ");
}

/** "1024x768" as its two sides; nothing unless both are whole numbers above 0. */
std::optional<std::pair<int, int>> parse_size(std::string_view text) {
    const std::size_t x = text.find('x');
    if (x == std::string_view::npos) return std::nullopt;
    int width = 0;
    int height = 0;
    const char* end = text.data() + text.size();
    const auto [w_end, w_error] = std::from_chars(text.data(), text.data() + x, width);
    const auto [h_end, h_error] = std::from_chars(text.data() + x + 1, end, height);
    // Both numbers must use up their whole side, so "1024x768x2", "12pxx8" and a number too large
    // for int are refused.
    if (w_error != std::errc() || w_end != text.data() + x || h_error != std::errc() || h_end != end) return std::nullopt;
    if (width <= 0 || height <= 0) return std::nullopt;
    return std::pair{width, height};
}

// Accepts two spellings of the first kind, while run_text writes only the capitalised one. An
// unknown word gives nothing, so assign can keep it as an extra pair.
std::optional<bool> parse_run(std::string_view text) {
    if (text == "Zorblax" || text == "zorblax") return true;
    if (text == "custom") return false;
    return std::nullopt;
}

std::string run_text(bool zorblax_run) { return zorblax_run ? "Zorblax" : "custom"; }

// Puts one pair into its field. A Size, Run or Seed whose value does not parse goes to extra under
// its own key instead of being lost: "Size: large" leaves width and height alone. A repeated text
// key overwrites the earlier value, while repeated unknown keys are all kept.
void assign(ImageStory& story, std::string key, std::string value) {
    if (key == "Service") story.service = std::move(value);
    else if (key == "Model") story.model = std::move(value);
    else if (key == "Quality") story.quality = std::move(value);
    else if (key == "Background") story.background = std::move(value);
    else if (key == "Batch") story.batch = std::move(value);
    else if (key == "Domain") story.domain = std::move(value);
    else if (key == "Style") story.style = std::move(value);
    else if (key == "Prompt type") story.prompt_type = std::move(value);
    else if (key == "Revised prompt") story.revised_prompt = std::move(value);
    else if (key == "Generator") story.generator = std::move(value);
    else if (key == "Size" && parse_size(value)) std::tie(story.width, story.height) = *parse_size(value);
    else if (key == "Run" && parse_run(value)) story.zorblax_run = *parse_run(value);
    else if (key == "Seed") {
        std::int64_t seed = 0;
        const char* end = value.data() + value.size();
        auto [ptr, ec] = std::from_chars(value.data(), end, seed);
        // The whole value must be a number that fits 64 bits; "12abc" is not cut down to 12.
        if (ec == std::errc() && ptr == end) story.seed = seed;
        else story.extra.emplace_back(std::move(key), std::move(value));
    } else {
        story.extra.emplace_back(std::move(key), std::move(value));
    }
}

std::string_view without_cr(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

}  // namespace

std::string generator_name() { return std::string(kGeneratorPrefix) + " " + ZORBLAX_VERSION; }

// Empty unless both sides are above 0, which makes both writers leave the size out.
std::string ImageStory::size_text() const {
    if (width <= 0 || height <= 0) return {};
    return std::to_string(width) + "x" + std::to_string(height);
}

// parse_parameters stores another tool's negative prompt in extra, not in the field, so both
// places are searched and the field wins.
std::string ImageStory::any_negative_prompt() const {
    if (!negative_prompt.empty()) return negative_prompt;
    for (const auto& [key, value] : extra) {
        if (key == "Negative prompt") return value;
    }
    return {};
}

// Fills the gaps of the first story from the second; what the first already has wins. A new text
// field has to be added to this list to be carried over.
ImageStory filled_from(ImageStory story, const ImageStory& other) {
    using Text = std::string ImageStory::*;
    for (const Text field : {&ImageStory::prompt, &ImageStory::negative_prompt, &ImageStory::service,
                             &ImageStory::model, &ImageStory::quality, &ImageStory::background, &ImageStory::batch,
                             &ImageStory::domain, &ImageStory::style, &ImageStory::prompt_type,
                             &ImageStory::revised_prompt, &ImageStory::generator, &ImageStory::service_data}) {
        if ((story.*field).empty()) story.*field = other.*field;
    }
    if (!story.seed) story.seed = other.seed;
    // The two sides are taken as a pair, so a width from one story is never joined to a height
    // from the other.
    if (story.width <= 0 || story.height <= 0) {
        story.width = other.width;
        story.height = other.height;
    }
    // False can also mean that the run was not recorded, so a true on either side wins.
    story.zorblax_run = story.zorblax_run || other.zorblax_run;
    // Extra pairs are taken as a whole list or not at all, not merged key by key.
    if (story.extra.empty()) story.extra = other.extra;
    return story;
}

// Writes the prompt unchanged, an optional negative prompt line, then the pairs as the last line.
// The prompt may hold line breaks, since the reader splits at the last one.
std::string format_parameters(const ImageStory& p) {
    std::string line;
    append_pair(line, "Service", p.service);
    append_pair(line, "Model", p.model);
    if (p.seed) append_pair(line, "Seed", std::to_string(*p.seed));
    append_pair(line, "Size", p.size_text());
    append_pair(line, "Quality", p.quality);
    append_pair(line, "Background", p.background);
    append_pair(line, "Domain", p.domain);
    append_pair(line, "Style", p.style);
    append_pair(line, "Prompt type", p.prompt_type);
    // Which kind of run made it is ours to say; another tool's text has no such pair.
    if (is_ours(p.generator)) append_pair(line, "Run", run_text(p.zorblax_run));
    append_pair(line, "Batch", p.batch);
    append_pair(line, "Revised prompt", p.revised_prompt);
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

// parse_story accepts versions from 1 up to this one, so raising it keeps older stories readable,
// while a reader with a lower number refuses the new ones.
constexpr int kStoryVersion = 1;

using StoryField = std::string ImageStory::*;
// Shared by format_story and parse_story; the order here is the order of the keys in the output.
// Renaming a key makes the field read as empty from stories already written.
constexpr std::pair<const char*, StoryField> kStoryFields[] = {
    {"prompt", &ImageStory::prompt},
    {"negative_prompt", &ImageStory::negative_prompt},
    {"service", &ImageStory::service},
    {"model", &ImageStory::model},
    {"quality", &ImageStory::quality},
    {"background", &ImageStory::background},
    {"batch", &ImageStory::batch},
    {"domain", &ImageStory::domain},
    {"style", &ImageStory::style},
    {"prompt_type", &ImageStory::prompt_type},
    {"revised_prompt", &ImageStory::revised_prompt},
    {"generator", &ImageStory::generator},
};

/** Earlier versions kept the service's rewrite among the other pairs. */
void take_revised_prompt(ImageStory& story) {
    const auto found = std::find_if(story.extra.begin(), story.extra.end(),
                                    [](const auto& pair) { return pair.first == "Revised prompt"; });
    if (found == story.extra.end()) return;
    // A value in the field itself wins; the pair is removed either way, so the text is not written
    // twice.
    if (story.revised_prompt.empty()) story.revised_prompt = found->second;
    story.extra.erase(found);
}

}  // namespace

// Writes only what is set, as JSON on one line.
std::string format_story(const ImageStory& p) {
    nlohmann::ordered_json story;
    story["story"] = kStoryVersion;
    for (const auto& [name, field] : kStoryFields) {
        if (!(p.*field).empty()) story[name] = p.*field;
    }
    // Size and run as the text writes them, which is how the first version kept them.
    if (!p.size_text().empty()) story["size"] = p.size_text();
    if (is_ours(p.generator)) story["run"] = run_text(p.zorblax_run);
    if (p.seed) story["seed"] = *p.seed;
    if (!p.extra.empty()) story["extra"] = p.extra;
    if (!p.service_data.empty()) {
        // Parsed so that it nests as JSON rather than as a quoted string. Exceptions are off: text
        // that is not JSON is left out and the rest of the story is still written.
        nlohmann::ordered_json data = nlohmann::ordered_json::parse(p.service_data, nullptr, false);
        if (!data.is_discarded()) story["service_data"] = std::move(data);
    }
    return story.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Gives nothing for text that is not a JSON object of a known version, or when a field has the
// wrong type, such as a seed written as a string: the library throws and the catch below turns
// that into nothing. Missing keys are fine and leave their fields empty.
std::optional<ImageStory> parse_story(std::string_view text) {
    try {
        const nlohmann::ordered_json story = nlohmann::ordered_json::parse(text);
        if (!story.is_object()) return std::nullopt;
        const auto version = story.find("story");
        if (version == story.end() || !version->is_number_integer() || version->get<int>() < 1 ||
            version->get<int>() > kStoryVersion) {
            return std::nullopt;
        }
        ImageStory p;
        for (const auto& [name, field] : kStoryFields) p.*field = story.value(name, std::string());
        if (const auto seed = story.find("seed"); seed != story.end()) p.seed = seed->get<std::int64_t>();
        if (const auto extra = story.find("extra"); extra != story.end()) {
            p.extra = extra->get<std::vector<std::pair<std::string, std::string>>>();
        }
        const std::string size = story.value("size", std::string());
        if (const auto sides = parse_size(size)) std::tie(p.width, p.height) = *sides;
        else if (!size.empty()) p.extra.emplace_back("Size", size);
        p.zorblax_run = parse_run(story.value("run", std::string())).value_or(false);
        if (const auto data = story.find("service_data"); data != story.end()) p.service_data = data->dump();
        take_revised_prompt(p);
        // A story without a prompt counts as none, even when other fields are filled.
        if (p.prompt.empty()) return std::nullopt;
        return p;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

// Blank text gives nothing. Text whose last line is not a pair list becomes the prompt as a whole,
// with free_text set, so callers can tell it from a parsed layout.
std::optional<ImageStory> parse_parameters(std::string_view text) {
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return std::nullopt;
    ImageStory parameters;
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
    // Must come before the prompt is examined, because the generator found among the pairs decides
    // how it is split.
    for (auto& [key, value] : *pairs) assign(parameters, std::move(key), std::move(value));
    std::string_view prompt = last_break == std::string_view::npos ? std::string_view{} : text.substr(0, last_break);
    // Other tools put a "Negative prompt: ..." line between the prompt and the pairs; in
    // our own text such a line is part of the prompt the user wrote.
    const bool ours = is_ours(parameters.generator);
    const std::size_t negative = ours ? std::string_view::npos : prompt.rfind("Negative prompt: ");
    // Only the last occurrence is considered, and it must start a line. "cat\nNegative prompt:
    // blur\nSteps: 20" gives the prompt "cat" and the extra pairs "Negative prompt" = "blur" and
    // "Steps" = "20".
    if (negative != std::string_view::npos && (negative == 0 || prompt[negative - 1] == '\n')) {
        parameters.extra.insert(parameters.extra.begin(),
                                {"Negative prompt", std::string(without_cr(prompt.substr(negative + 17)))});
        // Cuts off the line break before the label too; at position 0 there is none, and the
        // prompt is empty.
        prompt = prompt.substr(0, negative == 0 ? 0 : negative - 1);
    }
    parameters.prompt = std::string(without_cr(prompt));
    return parameters;
}

}  // namespace zorblax
