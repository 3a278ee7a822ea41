#pragma once

#include "jobs/job.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zorblax {

/** A line of an import file that gave no job, and why. */
struct ImportNote {
    int line = 0;  ///< from 1; a CSV record spanning lines counts from its first
    std::string text;

    bool operator==(const ImportNote&) const = default;
};

/** What an import file gave: the jobs in the file's order and the lines it skipped. A
 *  file that cannot be read at all gives no jobs and an error (a finished sentence). */
struct PromptImport {
    std::vector<Job> jobs;
    /** How many jobs the file gave (stays when the jobs move on into the queue). */
    std::size_t imported = 0;
    std::vector<ImportNote> skipped;
    std::string error;

    bool ok() const { return error.empty(); }
    /** "Imported 3 prompts." and one line per skipped line ("Line 4: ..."), or the error. */
    std::string report() const;
};

/** A text file holds one prompt a line (`#` starts a comment line); a CSV file has a
 *  header naming its columns: `prompt`, and optionally negative_prompt, service, size,
 *  seed, count, domain, style and format. */
enum class PromptFileKind { Text, Csv };

/** Csv for a name ending in .csv (any case), else Text. */
PromptFileKind prompt_file_kind(const std::filesystem::path& file);

/** At most this many prompts come from one file; the lines after them are reported. */
inline constexpr std::size_t kMaxImportedPrompts = 100'000;
/** A larger file is refused unread. */
inline constexpr std::uintmax_t kMaxImportFileBytes = 64ull * 1024 * 1024;

/** Jobs from the text of an import file. Each job starts as `defaults` (the window's
 *  current service, options and picks); a CSV row's non-empty cells replace them. CRLF
 *  and LF line ends, a UTF-8 byte order mark, and quoted CSV fields holding commas,
 *  quotes ("") and line breaks are understood. */
PromptImport parse_prompts(std::string_view text, PromptFileKind kind, const Job& defaults);

/** Reads a regular file of at most kMaxImportFileBytes and parses it by its name. Call
 *  it off the window's thread. */
PromptImport import_prompts(const std::filesystem::path& file, const Job& defaults);

/** Sets the shape from "1024x768" (or "1024 x 768": a custom size, each side 1 to
 *  8192) or a ratio of the Size list ("16:9", "1:1"); false, leaving `options` as it
 *  was, for anything else. */
bool parse_image_size(std::string_view text, ImageOptions& options);

/** Where a text holds bytes that are not UTF-8: the line (from 1), or 0 when all are. */
int first_line_not_utf8(std::string_view text);

}  // namespace zorblax
