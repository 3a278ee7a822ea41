/*
 * Checks that messages written for the window are reworded for someone at a shell: advice about
 * menus, buttons and the status indicator is replaced, while the reason for the failure stays as
 * it was.
 */
#include "cli/terminal_words.h"

#include <gtest/gtest.h>

using namespace zorblax::cli;

namespace {

struct WordsCase {
    const char* name;
    std::string window;    ///< what the window says
    std::string terminal;  ///< what the command line says instead
};

// The advice is replaced inside the message and its surroundings are kept: IndicatorStep keeps its
// "3. ", IndicatorSentence its error line and blank line. The last row holds no window advice and
// must come back unchanged.
const WordsCase kWords[] = {
    {"SettingsInstead", "DALL-E is not available.\nOr enter it in Edit > Settings (Ctrl+,): it takes effect at once, no restart needed.",
     "DALL-E is not available.\nOr set it in the environment, or in /cfg/settings.env."},
    {"SettingName", "Set HF_IMAGE_MODEL (Edit > Settings) to a text-to-image model",
     "Set HF_IMAGE_MODEL (in the environment, .env or /cfg/settings.env) to a text-to-image model"},
    {"IndicatorStep", "3. Right-click the StableDiff status indicator and select 'Refresh Token Status'",
     "3. Run the command again: the token is checked at its start"},
    {"IndicatorSentence",
     "Error: 503\n\nRight-click the StableDiff status indicator and select 'Refresh Token Status' to revalidate.",
     "Error: 503\n\nThen run the command again: the token is checked at its start."},
    {"Button", "This is often a temporary issue\u2014please try pressing 'Generate Image' again.",
     "This is often a temporary issue\u2014please run the command again."},
    {"NothingOfTheWindow", "Pollinations HTTP Error: 400", "Pollinations HTTP Error: 400"},
};

class TerminalWords : public ::testing::TestWithParam<WordsCase> {};

TEST_P(TerminalWords, KeepTheReasonInTheShellsWords) {
    // The second argument is the path of the settings file, which turns up in the expected text of
    // the first two rows.
    EXPECT_EQ(terminal_words(GetParam().window, "/cfg/settings.env"), GetParam().terminal);
}

INSTANTIATE_TEST_SUITE_P(Cases, TerminalWords, ::testing::ValuesIn(kWords),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

TEST(TerminalWords, AFailedWriteIsNotADownload) {
    // Only the leading words change; the path and the system's reason follow untouched.
    EXPECT_EQ(cannot_be_saved("Error downloading image: cannot write /p/a.png: No space left on device"),
              "The image cannot be saved: cannot write /p/a.png: No space left on device");
}
