#pragma once

#include <QFile>
#include <QString>

#include <filesystem>
#include <string>
#include <string_view>

namespace zorblax {

// Paths are kept as the file system gives them: bytes. Nearly every path is UTF-8,
// but a folder named in another encoding has bytes that no QString maps back to
// (Qt decodes them to U+FFFD), so files are reached by their bytes, never through
// a QString made from them.

/** Whether the bytes are well-formed UTF-8. */
bool is_utf8(std::string_view bytes);

/** The path for a log line: as it is when UTF-8, else with each byte that is not
 *  written as \xHH and a note saying the name is kept as the file system gives it. */
std::string printable_path(const std::filesystem::path& path);

/** Opens the file named by these bytes for reading into `file` (for Qt's readers).
 *  False when it cannot be opened (errno says why). */
bool open_for_reading(QFile& file, const std::filesystem::path& path);

}  // namespace zorblax
