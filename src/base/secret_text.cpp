/*
 * Masks a secret in text and detects control bytes.
 */
#include "base/secret_text.h"

#include <algorithm>

namespace zorblax {

std::string without_secret(std::string text, std::string_view secret) {
    // An empty secret matches at every position, so the loop below would never end.
    if (secret.empty()) return text;
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3)) {
        text.replace(at, secret.size(), "***");
    }
    return text;
}

bool has_control_character(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Where char is signed, UTF-8 bytes would be negative and pass as below 0x20.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 ? byte != '\t' : byte == 0x7F;
    });
}

}  // namespace zorblax
