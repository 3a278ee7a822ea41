#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zorblax {

/** The per-user settings file: $XDG_CONFIG_HOME/zorblax-me/settings.env, or
 *  ~/.config/zorblax-me/settings.env when XDG_CONFIG_HOME is unset or not absolute. */
std::filesystem::path user_settings_file();

/** Why the settings file could not be written; the message names the file and the
 *  reason and never holds a value. */
class SettingsFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/** Settings files are a few lines; anything larger is not one. */
inline constexpr std::size_t kMaxSettingsFileBytes = std::size_t{1} << 20;

/** The bytes of a settings file as read, or why it was not read. */
struct SettingsText {
    std::string bytes;
    std::string refusal;  ///< empty when the file was read or is missing
};

/** The one reader of every settings file (.env, the user's file, the app's own lists).
 *  Only a regular file of at most kMaxSettingsFileBytes is read, and the open never
 *  blocks: a folder, device, pipe, socket or huge file is ignored and a console line
 *  says why. A missing file is empty text. */
SettingsText read_settings_text(const std::filesystem::path& file);

/** The values of a settings text in the rules of read_settings_file. */
std::map<std::string, std::string> settings_values(std::string_view text);

/** The values of a settings file (the NAME=value syntax of .env), in the rules of
 *  parse_dotenv: garbage lines, lines that are not UTF-8 and names with spaces or
 *  quotes are not values; a name given twice takes its last value. A missing,
 *  unreadable or refused file (read_settings_text) has no values. */
std::map<std::string, std::string> read_settings_file(const std::filesystem::path& file);

/** Writes the given names into the file and keeps every other line as it was, byte for
 *  byte. A name with a value replaces the first line that sets it (later lines that set
 *  it again are dropped) or is appended; nullopt removes the name's lines. New lines end
 *  like the file's lines (CRLF when the file uses it). The folder is made (mode 0700)
 *  when missing. When the file is a symbolic link (a dotfiles set-up), the link stays
 *  and its target is written. The new text is written beside the target and renamed
 *  into place, so it is either the old file or the new one, never a part. A file only
 *  its owner can read keeps its mode; any other becomes 0600.
 *  Returns what the user should know (that the file was made private), or empty.
 *  Throws SettingsFileError saying why (a value that a settings line cannot hold, a
 *  folder that cannot be made or written, a file there that cannot be read whole). */
std::string update_settings_file(const std::filesystem::path& file,
                                 const std::map<std::string, std::optional<std::string>>& changes);

}  // namespace zorblax
