#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorblax {

/** NAME=value pairs of a .env text, in file order. Blank lines, comments and lines
 *  without "=" are skipped; "export " before a name is allowed; one pair of matching
 *  quotes around a value is removed; a trailing carriage return is dropped. */
std::vector<std::pair<std::string, std::string>> parse_dotenv(std::string_view text);

enum class DotenvMode { KeepExisting, Replace };

/** Loads the file into the process environment. KeepExisting leaves variables that
 *  are already set alone; Replace overwrites them. False when the file can't be read. */
bool load_dotenv(const std::filesystem::path& file, DotenvMode mode);

}  // namespace zorblax
