#pragma once

#include <string>
#include <string_view>

namespace zorblax {

/** The text with every occurrence of the secret replaced by "***". Services sometimes
 *  echo what they were sent; their texts pass through here before they reach a
 *  message or the log. */
std::string without_secret(std::string text, std::string_view secret);

/** True when the text holds a byte that cannot travel in an HTTP header (a line
 *  break or another control character other than tab). */
bool has_control_character(std::string_view text);

}  // namespace zorblax
