#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zorblax {

/** One figure an outline asks for: its title and what the outline says under it. */
struct OutlineItem {
    std::string title;
    std::string details;  ///< the lines under the title, joined by line ends; may be empty

    bool operator==(const OutlineItem&) const = default;
};

/** What an outline gives: the set's title when the outline names one, and the figures
 *  in slide order. */
struct Outline {
    std::string title;
    std::vector<OutlineItem> items;
};

/** At most this many figures come from one outline. */
inline constexpr std::size_t kMaxOutlineItems = 200;

/** Reads an outline typed or pasted as lines or as Markdown. Plain lines are a figure
 *  each; in Markdown, the headings of the highest level below a single top `#` heading
 *  (which names the set) are the figures, or, without headings, the outermost bullets
 *  ("-", "*", "+", "1.", "1)"); the lines under a figure are its details. Blank lines,
 *  `---` rules and HTML comments are skipped; CRLF, CR and LF end lines. */
Outline parse_outline(std::string_view text);

}  // namespace zorblax
