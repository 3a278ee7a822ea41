/*
 * Pins down the three help texts by their number of lines, a few chosen lines and the addresses
 * that find_message_links() picks out of them. The addresses are compared as a whole list, so a
 * link that is lost, added, moved or cut short makes a test fail.
 */
#include "ui/help_texts.h"
#include "ui/message_dialog.h"

#include <gtest/gtest.h>

namespace zorblax {
namespace {

// Keeps the order in which the links occur in the text, and repeats if there are any.
QStringList link_urls(const QString& text) {
    QStringList urls;
    for (const auto& link : find_message_links(text)) urls.append(link.url);
    return urls;
}

// Both linking texts must name these pages in this order. The second address also checks that a
// link keeps its part after the "#".
const QStringList kAddresses = {
    "https://ai.google.dev/gemini-api/docs/api-key",
    "https://ai.google.dev/gemini-api/docs/rate-limits#free-tier",
    "https://platform.openai.com/api-keys",
    "https://huggingface.co/settings/tokens",
};

TEST(HelpTexts, AboutHasNoLinksAndEndsWithoutLineBreak) {
    const QString text = about_text("0.8.9");
    const QStringList lines = text.split('\n');
    // Stops the test on a wrong count, since the indexes below would otherwise run past the end.
    // Eleven lines mean ten line breaks.
    ASSERT_EQ(lines.size(), 11);
    EXPECT_EQ(lines[0], "ZORBLAX ME IMAGE GENERATOR 0.8.9");
    EXPECT_EQ(lines[4], "    ");
    EXPECT_EQ(lines[7], QString::fromUtf8("  \u2022  DALL-E 3: High quality, creative, paid service, api-key required"));
    // The text ends in four spaces; a final line break would add an empty twelfth line.
    EXPECT_EQ(lines[10], "    ");
    EXPECT_FALSE(text.endsWith('\n'));
    EXPECT_TRUE(link_urls(text).isEmpty());
}

TEST(HelpTexts, TroubleshootingLinksTheFourPages) {
    const QString text = api_troubleshooting_text();
    const QStringList lines = text.split('\n');
    ASSERT_EQ(lines.size(), 21);
    EXPECT_EQ(lines[3], QString::fromUtf8("\u2022 Get free API key: ") + kAddresses[0]);
    EXPECT_EQ(lines[19], "After updating your .env file, restart the application.");
    EXPECT_EQ(lines[20], "Or enter it in Edit > Settings (Ctrl+,): it takes effect at once, no restart needed.");
    EXPECT_EQ(link_urls(text), kAddresses);
}

TEST(HelpTexts, StartupWarningLinksTheFourPages) {
    const QString text = startup_warning_text();
    const QStringList lines = text.split('\n');
    ASSERT_EQ(lines.size(), 48);
    EXPECT_EQ(lines[0], "IMPORTANT");
    EXPECT_EQ(lines[9], QString::fromUtf8("  \u2022 \"Zorblax Me!\" feature is disabled"));
    EXPECT_EQ(lines[30], QString::fromUtf8("  \u2022 Get free API key: ") + kAddresses[0]);
    EXPECT_EQ(lines[46], "After updating your .env file, restart the application.");
    EXPECT_EQ(lines[47], "Or enter it in Edit > Settings (Ctrl+,): it takes effect at once, no restart needed.");
    EXPECT_EQ(link_urls(text), kAddresses);
}

}  // namespace
}  // namespace zorblax
