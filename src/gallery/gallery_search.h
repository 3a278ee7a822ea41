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

/** A search text's words, and whether the last one is still being typed (nothing
 *  follows it). */
struct SearchTerms {
    std::vector<std::string> words;
    bool last_open = false;
};
SearchTerms search_terms(const std::string& text);

/** Whether a word being typed is completed from the gallery's list of known words
 *  rather than by the index itself: the index keeps ready lists only for the first
 *  three letters of words, and any longer start would make it gather every row of
 *  every word that starts so. Marks do not count as letters (the index drops the
 *  accents they add). */
bool completed_from_known_words(const std::string& word);

/** A word the one being typed may become: a whole word as the index splits it, or
 *  the start of longer words. */
struct Completion {
    std::string word;
    bool is_start = false;
};

/** The full-text query for the terms, with the word being typed standing for any of
 *  the completions. */
std::string fts_query_for(const SearchTerms& terms, const std::vector<Completion>& completions);

/** The text as a LIKE pattern matching it anywhere, with "%", "_" and "\" escaped
 *  for ESCAPE '\'. */
std::string like_pattern_for(const std::string& text);

}  // namespace zorblax
