/*
 * Turns .env text into name and value pairs and puts them into the process environment. The loader
 * reads the whole file into memory and hands it to the parser, which cuts it into lines, trims
 * them, checks the name and unquotes the value. A line that fails a check is dropped without an
 * error, so the rest still loads.
 */
#include "platform/dotenv.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zorblax {
namespace {

std::string_view trim(std::string_view s) {
    const auto* ws = " \t\r\n";
    const auto first = s.find_first_not_of(ws);
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(ws);
    return s.substr(first, last - first + 1);
}

bool valid_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return !(name.front() >= '0' && name.front() <= '9');
}

// Quotes are tested first, so a # inside them survives: "a # b" gives a # b, while the same text
// without quotes gives a. A # with no space before it stays, as in a#b.
std::string unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        return std::string(value.substr(1, value.size() - 2));
    }
    // An unquoted value may carry a trailing " # comment".
    if (auto hash = value.find(" #"); hash != std::string_view::npos) value = trim(value.substr(0, hash));
    return std::string(value);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> parse_dotenv(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        // A last line without a line break ends at text.size(); start then becomes one more than
        // the size, which ends the loop.
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = trim(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == '#') continue;
        if (line.starts_with("export ")) line = trim(line.substr(7));
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const auto name = trim(line.substr(0, eq));
        if (!valid_name(name)) continue;
        pairs.emplace_back(std::string(name), unquote(trim(line.substr(eq + 1))));
    }
    return pairs;
}

bool load_dotenv(const std::filesystem::path& file, DotenvMode mode) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    // Pairs are set in file order, so when a name that was not set before occurs twice, Replace
    // ends with the last value and KeepExisting with the first.
    for (const auto& [name, value] : parse_dotenv(buffer.str())) {
        ::setenv(name.c_str(), value.c_str(), mode == DotenvMode::Replace ? 1 : 0);
    }
    return true;
}

}  // namespace zorblax
