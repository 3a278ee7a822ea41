/*
 * Rewords messages written for the window so that they fit a terminal, by literal phrase
 * replacement, and rewords a failed save. A message holding none of the phrases comes back
 * unchanged.
 */
#include "cli/terminal_words.h"

#include <string_view>
#include <utility>

namespace zorblax::cli {
namespace {

void replace_all(std::string& text, std::string_view from, const std::string& to) {
    // The search resumes behind the inserted text, so a replacement that contains `from` is not
    // replaced again. `from` must not be empty, or the loop would never end.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace

std::string terminal_words(std::string message, const std::filesystem::path& settings_file) {
    const std::string file = settings_file.string();
    // Order matters: a longer phrase stands before a shorter one it contains. With the short
    // 'Refresh Token Status' entry first, " to revalidate." would be left dangling.
    const std::pair<std::string_view, std::string> kWords[] = {
        {"Or enter it in Edit > Settings (Ctrl+,): it takes effect at once, no restart needed.",
         "Or set it in the environment, or in " + file + "."},
        {" (Edit > Settings)", " (in the environment, .env or " + file + ")"},
        {" in Edit > Settings", " in the environment, .env or " + file},
        {"Right-click the StableDiff status indicator and select 'Refresh Token Status' to revalidate.",
         "Then run the command again: the token is checked at its start."},
        {"Right-click the StableDiff status indicator and select 'Refresh Token Status'",
         "Run the command again: the token is checked at its start"},
        {"please try pressing 'Generate Image' again.", "please run the command again."},
    };
    for (const auto& [window, terminal] : kWords) replace_all(message, window, terminal);
    return message;
}

std::string cannot_be_saved(const std::string& engine_message) {
    constexpr std::string_view kDownloadWords = "Error downloading image: ";
    std::string_view reason = engine_message;
    // "Error downloading image: disk full" yields the reason "disk full"; other texts are kept
    // whole.
    if (reason.starts_with(kDownloadWords)) reason.remove_prefix(kDownloadWords.size());
    return "The image cannot be saved: " + std::string(reason);
}

}  // namespace zorblax::cli
