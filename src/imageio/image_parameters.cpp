#include "imageio/image_metadata.h"

#include <nlohmann/json.hpp>

#include <charconv>

#ifndef ZORBLAX_VERSION
#define ZORBLAX_VERSION "0"
#endif

namespace zorblax {
namespace {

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
        if (colon == std::string_view::npos || colon == at) return std::nullopt;
        std::string key(line.substr(at, colon - at));
        if (key.find(',') != std::string::npos || key.find('"') != std::string::npos) return std::nullopt;
        at = colon + 2;
        std::string value;
        if (at < line.size() && line[at] == '"') {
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
    if (pairs.empty()) return std::nullopt;
    return pairs;
}

void assign(ImageParameters& parameters, std::string key, std::string value) {
    if (key == "Service") parameters.service = std::move(value);
    else if (key == "Model") parameters.model = std::move(value);
    else if (key == "Size") parameters.size = std::move(value);
    else if (key == "Domain") parameters.domain = std::move(value);
    else if (key == "Style") parameters.style = std::move(value);
    else if (key == "Prompt type") parameters.prompt_type = std::move(value);
    else if (key == "Run") parameters.run = std::move(value);
    else if (key == "Generator") parameters.generator = std::move(value);
    else if (key == "Seed") {
        std::int64_t seed = 0;
        const char* end = value.data() + value.size();
        auto [ptr, ec] = std::from_chars(value.data(), end, seed);
        if (ec == std::errc() && ptr == end) parameters.seed = seed;
        else parameters.extra.emplace_back(std::move(key), std::move(value));
    } else {
        parameters.extra.emplace_back(std::move(key), std::move(value));
    }
}

std::string_view without_cr(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

}  // namespace

std::string generator_name() { return std::string("Zorblax Me ") + ZORBLAX_VERSION; }

std::string format_parameters(const ImageParameters& p) {
    std::string line;
    append_pair(line, "Service", p.service);
    append_pair(line, "Model", p.model);
    if (p.seed) append_pair(line, "Seed", std::to_string(*p.seed));
    append_pair(line, "Size", p.size);
    append_pair(line, "Domain", p.domain);
    append_pair(line, "Style", p.style);
    append_pair(line, "Prompt type", p.prompt_type);
    append_pair(line, "Run", p.run);
    for (const auto& [key, value] : p.extra) append_pair(line, key, value);
    append_pair(line, "Generator", p.generator);
    return p.prompt + "\n" + line;
}

std::optional<ImageParameters> parse_parameters(std::string_view text) {
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return std::nullopt;
    ImageParameters parameters;
    const std::size_t last_break = text.rfind('\n');
    const std::string_view last_line =
        without_cr(last_break == std::string_view::npos ? text : text.substr(last_break + 1));
    auto pairs = split_pairs(last_line);
    if (!pairs) {
        parameters.prompt = std::string(text);
        return parameters;
    }
    for (auto& [key, value] : *pairs) assign(parameters, std::move(key), std::move(value));
    std::string_view prompt = last_break == std::string_view::npos ? std::string_view{} : text.substr(0, last_break);
    // Other tools put a "Negative prompt: ..." line between the prompt and the pairs.
    const std::size_t negative = prompt.rfind("Negative prompt: ");
    if (negative != std::string_view::npos && (negative == 0 || prompt[negative - 1] == '\n')) {
        parameters.extra.insert(parameters.extra.begin(),
                                {"Negative prompt", std::string(without_cr(prompt.substr(negative + 17)))});
        prompt = prompt.substr(0, negative == 0 ? 0 : negative - 1);
    }
    parameters.prompt = std::string(without_cr(prompt));
    return parameters;
}

}  // namespace zorblax
