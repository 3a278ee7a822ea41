#pragma once

#include <string>
#include <vector>

namespace zorblax {

/** The words of a search text, split where the full-text index splits them
 *  (anything that is not a letter, digit, mark or symbol like an emoji). */
std::vector<std::string> search_words(const std::string& text);

/** A full-text query that finds rows holding every word of the text, the last one
 *  also as the start of a longer word while it is being typed (nothing follows it). Each word is
 *  quoted as an FTS string, so quotes, "*", "-", ":" and "NEAR" are plain text.
 *  Empty when the text has no words. */
std::string fts_query_for(const std::string& text);

/** The text as a LIKE pattern matching it anywhere, with "%", "_" and "\" escaped
 *  for ESCAPE '\'. */
std::string like_pattern_for(const std::string& text);

}  // namespace zorblax
