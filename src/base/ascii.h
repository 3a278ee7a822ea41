#pragma once

#include <algorithm>
#include <cctype>
#include <string>

namespace zorblax {

/** The text with A-Z turned into a-z; every other byte (UTF-8 included) unchanged. */
inline std::string ascii_lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

/** The text with a-z turned into A-Z; every other byte unchanged. */
inline std::string ascii_upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

}  // namespace zorblax
