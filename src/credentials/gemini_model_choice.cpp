/*
 * Picks model names out of an account's listing by name alone, without any request. Each name is
 * lowered and cut at its dashes, and whole words decide whether it is passed over. The names left
 * are matched against version patterns, and the matched numbers become tuples whose ordinary
 * comparison finds the newest. The flash choice and the offered-models line start from the stable
 * text list, while the image choice reads the full listing, because the text filter drops image
 * names.
 */
#include "credentials/gemini_model_choice.h"

#include "base/ascii.h"

#include <algorithm>
#include <climits>
#include <regex>
#include <string_view>
#include <tuple>

namespace zorblax {
namespace {

/** The name's words between dashes, in lower case. */
std::vector<std::string> words(const std::string& name) {
    std::vector<std::string> parts;
    std::string lowered = ascii_lower(name);
    std::size_t start = 0;
    // The bound includes the size so that a trailing dash still yields a last, empty word; an
    // empty name gives one empty word.
    while (start <= lowered.size()) {
        const std::size_t end = lowered.find('-', start);
        parts.push_back(lowered.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return parts;
}

// Compares whole words, so "gemini-2.5-flash-lite" stays while "gemini-2.5-flash-image" goes. Only
// "embedding" also matches as a prefix, which catches "embeddings".
bool is_stable_text_model(const std::string& name) {
    // "banana": the nano-banana models make images only.
    static constexpr std::string_view kExcluded[] = {"image", "banana", "audio", "live", "embedding", "tts",
                                                     "preview", "exp", "experimental"};
    for (const std::string& word : words(name)) {
        for (std::string_view excluded : kExcluded) {
            if (word == excluded || (excluded == "embedding" && word.starts_with("embedding"))) return false;
        }
    }
    return true;
}

bool is_unstable(const std::string& name) {
    for (const std::string& word : words(name)) {
        if (word == "preview" || word == "exp" || word == "experimental") return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> stable_text_models(const std::vector<std::string>& content_models) {
    std::vector<std::string> stable;
    for (const std::string& name : content_models) {
        if (is_stable_text_model(name)) stable.push_back(name);
    }
    return stable;
}

// The pattern must cover the entire name, so "gemini-2.5-flash-lite" is not taken for a flash
// model. "gemini-2.5-flash" ranks (2, 5, INT_MAX) and beats "gemini-2.5-flash-002" at (2, 5, 2); a
// missing minor number counts as 0.
std::optional<std::string> newest_stable_flash(const std::vector<std::string>& content_models) {
    // Never destroyed: a start-up check may still run on a worker while the program exits.
    static const std::regex& kFlash = *new std::regex(R"(gemini-(\d+)(?:\.(\d+))?-flash(?:-(\d{3}))?)");
    std::optional<std::string> newest;
    std::tuple<int, int, int> newest_rank{-1, -1, -1};
    for (const std::string& name : stable_text_models(content_models)) {
        std::smatch match;
        if (!std::regex_match(name, match, kFlash)) continue;
        // A plain name follows the newest snapshot of its version, so it ranks first.
        const std::tuple<int, int, int> rank{std::stoi(match[1]), match[2].matched ? std::stoi(match[2]) : 0,
                                             match[3].matched ? std::stoi(match[3]) : INT_MAX};
        if (rank > newest_rank) {
            newest_rank = rank;
            newest = name;
        }
    }
    return newest;
}

std::optional<std::string> newest_image_model(const std::vector<std::string>& content_models) {
    // Never destroyed, as above.
    static const std::regex& kBanana = *new std::regex(R"(gemini-nano-banana-(\d+)(?:\.(\d+))?(?:-(\d{3}))?)");
    // Keeps the groups in the same order as the pattern above (major, minor, snapshot), since the
    // rank below reads either match.
    static const std::regex& kImage =
        *new std::regex(R"(gemini-(\d+)(?:\.(\d+))?(?:-[a-z]+)*-image(?:-(\d{3}))?)");
    std::optional<std::string> newest;
    std::tuple<int, int, int, int> newest_rank{-1, -1, -1, -1};
    for (const std::string& name : content_models) {
        std::smatch match;
        const std::string lowered = ascii_lower(name);
        if (is_unstable(lowered)) continue;
        // Family leads the rank, so "gemini-nano-banana-1" at (1, 1, 0, INT_MAX) beats
        // "gemini-3-pro-image" at (0, 3, 0, INT_MAX).
        int family = 1;
        if (!std::regex_match(lowered, match, kBanana)) {
            if (!std::regex_match(lowered, match, kImage)) continue;
            family = 0;
        }
        const std::tuple<int, int, int, int> rank{family, std::stoi(match[1]),
                                                  match[2].matched ? std::stoi(match[2]) : 0,
                                                  match[3].matched ? std::stoi(match[3]) : INT_MAX};
        // Strictly greater, so on a tie, such as "gemini-3-pro-image" and "gemini-3-flash-image",
        // the one listed first stays.
        if (rank > newest_rank) {
            newest_rank = rank;
            // Returns the listing's own spelling; the lowered copy serves only for matching.
            newest = name;
        }
    }
    return newest;
}

std::string offered_models_line(const std::vector<std::string>& content_models) {
    const std::vector<std::string> stable = stable_text_models(content_models);
    if (stable.empty()) return {};
    std::string line = "Models this key offers: ";
    for (std::size_t i = 0; i < stable.size(); ++i) line += (i ? ", " : "") + stable[i];
    return line;
}

}  // namespace zorblax
