/*
 * Outline text is split into lines, each line is classified as an Entry or skipped, and the
 * entries are then sorted into figures and details. What counts as a figure depends on the whole
 * text, so parse_outline() gathers all entries before it builds the first item. Text that is not a
 * figure joins the details of the figure before it.
 */
#include "catalogue/figure_outline.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace zorblax {
namespace {

/** A line as the outline sees it: a heading of some level, a bullet at some indent, or
 *  plain text. */
struct Entry {
    enum class Kind { Heading, Bullet, Plain } kind = Kind::Plain;
    int level = 0;  ///< the heading's number of #, or the bullet's indent in columns
    std::string text;
};

// Strips spaces and tabs only; line ends are already gone by the time lines_of() has split the
// text.
std::string trimmed(std::string_view text) {
    const auto begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return {};
    const auto end = text.find_last_not_of(" \t");
    return std::string(text.substr(begin, end - begin + 1));
}

std::vector<std::string> lines_of(std::string_view text) {
    // A leading UTF-8 byte order mark would otherwise stand before the first `#` and turn that
    // heading into plain text.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    // Starting with one empty line keeps lines.back() valid for the first character. Text that
    // ends in a line end yields a last empty line, which entry_of() skips.
    std::vector<std::string> lines{""};
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            // Steps over the LF of a CRLF pair, so the pair ends one line and not two.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            lines.emplace_back();
        } else if (c != '\0') {
            lines.back() += c;
        }
    }
    return lines;
}

// Tabs advance to the next multiple of 4: a space and then a tab give 1 + 3 = 4 columns, the same
// as four spaces.
int indent_of(std::string_view line) {
    int columns = 0;
    for (const char c : line) {
        if (c == ' ')
            ++columns;
        else if (c == '\t')
            columns += 4 - columns % 4;
        else
            break;
    }
    return columns;
}

/** The text after a bullet marker, or nothing when the line is not a bullet. */
std::optional<std::string> bullet_text(std::string_view line) {
    if (line.size() >= 2 && (line[0] == '-' || line[0] == '*' || line[0] == '+') && (line[1] == ' ' || line[1] == '\t')) {
        return trimmed(line.substr(2));
    }
    std::size_t digits = 0;
    while (digits < line.size() && digits < 4 && std::isdigit(static_cast<unsigned char>(line[digits]))) ++digits;
    // In "12. Cells" two digits are followed by a dot and a space, so the text starts at index 4.
    // "1.5 mm" has no blank after the dot and stays plain, as does a number of five digits or
    // more.
    if (digits > 0 && digits + 1 < line.size() && (line[digits] == '.' || line[digits] == ')') &&
        (line[digits + 1] == ' ' || line[digits + 1] == '\t')) {
        return trimmed(line.substr(digits + 2));
    }
    return std::nullopt;
}

bool is_rule(std::string_view line) {
    const std::string text = trimmed(line);
    return text.size() >= 3 && std::all_of(text.begin(), text.end(), [&](char c) { return c == text[0]; }) &&
           (text[0] == '-' || text[0] == '*' || text[0] == '_' || text[0] == '=');
}

std::optional<Entry> entry_of(const std::string& line) {
    const std::string text = trimmed(line);
    if (text.empty() || is_rule(text)) return std::nullopt;
    if (text.starts_with("<!--") && text.ends_with("-->")) return std::nullopt;
    if (text[0] == '#') {
        const auto level = text.find_first_not_of('#');
        if (level == std::string::npos) return std::nullopt;  // an empty heading
        // "#tag" and a run of seven or more # fail this test and go on to be read as plain text.
        if (level != std::string::npos && level <= 6 && (text[level] == ' ' || text[level] == '\t')) {
            std::string heading = trimmed(std::string_view(text).substr(level));
            while (!heading.empty() && heading.back() == '#') heading.pop_back();  // "## Title ##"
            heading = trimmed(heading);
            if (heading.empty()) return std::nullopt;
            return Entry{Entry::Kind::Heading, static_cast<int>(level), heading};
        }
    }
    if (auto bullet = bullet_text(text); bullet && !bullet->empty()) {
        // The indent comes from the untrimmed line, as `text` has already lost its leading blanks.
        return Entry{Entry::Kind::Bullet, indent_of(line), *bullet};
    }
    return Entry{Entry::Kind::Plain, 0, text};
}

}  // namespace

Outline parse_outline(std::string_view text) {
    std::vector<Entry> entries;
    for (const std::string& line : lines_of(text)) {
        if (auto entry = entry_of(line)) entries.push_back(std::move(*entry));
    }
    Outline outline;
    // A single top heading first names the set when figures follow it.
    const auto top_headings = std::count_if(entries.begin(), entries.end(), [](const Entry& e) {
        return e.kind == Entry::Kind::Heading && e.level == 1;
    });
    // "# Set", "## A", "## B" gives the title Set and figures A and B. Two level-1 headings are
    // both figures and leave the title empty, and a lone "# A" is a figure, since nothing would
    // remain below it.
    if (entries.size() > 1 && entries.front().kind == Entry::Kind::Heading && entries.front().level == 1 &&
        top_headings == 1) {
        outline.title = entries.front().text;
        entries.erase(entries.begin());
    }

    // The figures are the highest headings, else the outermost bullets, else every line.
    const auto is_figure = [&] {
        // Both start values mean none was found: heading levels end at 6, and a bullet indent can
        // be 0, so the bullet needs -1.
        int heading = 7;
        int bullet = -1;
        for (const Entry& e : entries) {
            if (e.kind == Entry::Kind::Heading) heading = std::min(heading, e.level);
            if (e.kind == Entry::Kind::Bullet) bullet = bullet < 0 ? e.level : std::min(bullet, e.level);
        }
        return [heading, bullet](const Entry& e) {
            // Deeper headings and bullets become details: "## A", "### B", "- c" makes one figure
            // A with the details B and c on separate lines.
            if (heading < 7) return e.kind == Entry::Kind::Heading && e.level == heading;
            if (bullet >= 0) return e.kind == Entry::Kind::Bullet && e.level == bullet;
            return true;
        };
    }();

    for (const Entry& entry : entries) {
        if (is_figure(entry)) {
            // Stops altogether instead of skipping the figure, because the lines under figure 201
            // would otherwise be added to the details of figure 200.
            if (outline.items.size() == kMaxOutlineItems) break;
            // Entries met before the first figure have no item to belong to and are left out.
            outline.items.push_back({entry.text, {}});
        } else if (!outline.items.empty()) {
            std::string& details = outline.items.back().details;
            if (!details.empty()) details += '\n';
            details += entry.text;
        }
    }
    return outline;
}

}  // namespace zorblax
