#pragma once

#include <filesystem>
#include <string>

namespace zorblax::cli {

/** A message the engine or a key check gives, in words that fit a terminal: advice to
 *  use the window (its indicators, its buttons, Edit > Settings) becomes what to do
 *  from the shell, with the same reasons. `settings_file` is the user's settings file,
 *  named where the window would send the user to Settings. */
std::string terminal_words(std::string message, const std::filesystem::path& settings_file);

/** A job's failure to save its image (the image came, but could not be written):
 *  "The image cannot be saved: ..." with the system's reason. */
std::string cannot_be_saved(const std::string& engine_message);

}  // namespace zorblax::cli
