#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zorblax {

/** The longest piece of a service's own text that goes into a message. */
inline constexpr std::size_t kReadableServiceText = 500;

/** A service's own text (an error body) in a form fit for a message: a body up to
 *  kReadableServiceText bytes comes back unchanged. A longer one loses its markup when
 *  it is HTML (tags, scripts and styles dropped, common entities decoded, white space
 *  collapsed) and is cut at that length with "..." added; the whole body then goes to
 *  the console, headed by `what`. The result is plain text, never meant as HTML. */
std::string readable_service_text(const std::string& body, std::string_view what);

}  // namespace zorblax
