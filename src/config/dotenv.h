#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorblax {

/** NAME=value pairs of a .env text, in file order. Blank lines, comments, lines
 *  without "=" and lines that are not UTF-8 are skipped; "export " before a name is
 *  allowed; spaces around name and value and a trailing carriage return are dropped;
 *  a quoted value ends at its closing quote (the quotes are removed, spaces inside
 *  stay); an unquoted value ends before " #". A leading byte-order mark is ignored. */
std::vector<std::pair<std::string, std::string>> parse_dotenv(std::string_view text);

}  // namespace zorblax
