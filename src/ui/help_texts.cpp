/*
 * Builds three plain-text help messages from fixed English lines: an about text, a troubleshooting
 * guide and a start-up warning. Each function gathers a list of lines and joins it with newlines,
 * so an empty entry becomes a blank line and no newline follows the last entry. The guide and the
 * end of the warning both come from enable_lines(), so an edit there changes both. No function
 * checks which services work or keeps state; the caller decides when a text applies.
 */
#include "ui/help_texts.h"

#include <QStringList>

namespace zorblax {
namespace {

// These four addresses are appended as the last thing on their lines, with no punctuation after
// them that could be read as part of the address.
const QString kGeminiKeyPage = QStringLiteral("https://ai.google.dev/gemini-api/docs/api-key");
const QString kGeminiFreeTierPage = QStringLiteral("https://ai.google.dev/gemini-api/docs/rate-limits#free-tier");
const QString kOpenAiKeyPage = QStringLiteral("https://platform.openai.com/api-keys");
const QString kHuggingFaceTokenPage = QStringLiteral("https://huggingface.co/settings/tokens");

// The "how to enable" lines appear in the start-up warning and in the
// troubleshooting guide, each with its own bullet prefix.
QStringList enable_lines(const QString& bullet) {
    // Headings, blank lines and the two closing lines take no bullet; only the steps under a
    // service do. With the prefix "  • " a step reads "  • Free tier: Limited monthly credits",
    // with "• " the same step starts at the margin. The wording of the last line comes from
    // settings_instead_line().
    return {
        QStringLiteral("HOW TO ENABLE MISSING FEATURES"),
        QString(),
        QStringLiteral("Gemini (for prompt generation):"),
        bullet + QStringLiteral("Get free API key: ") + kGeminiKeyPage,
        bullet + QStringLiteral("Add to .env file: GEMINI_API_KEY=your_key_here"),
        bullet + QStringLiteral("Set (text-out) model name, e.g.: GEMINI_MODEL=gemini-2.5-flash"),
        bullet + QStringLiteral("Available free tier models: ") + kGeminiFreeTierPage,
        bullet + QStringLiteral("Free tier: Limited daily requests"),
        QString(),
        QStringLiteral("DALL-E (for high-quality images):"),
        bullet + QStringLiteral("Get API key: ") + kOpenAiKeyPage,
        bullet + QStringLiteral("Add to .env file: OPENAI_API_KEY=your_key_here"),
        bullet + QStringLiteral("Paid service: Charges per image generated"),
        QString(),
        QStringLiteral("Stable Diffusion (for balanced quality/speed):"),
        bullet + QStringLiteral("Get token: ") + kHuggingFaceTokenPage,
        bullet + QStringLiteral("Add to .env file: HUGGINGFACE_API_TOKEN=your_token_here"),
        bullet + QStringLiteral("Free tier: Limited monthly credits"),
        QString(),
        QStringLiteral("After updating your .env file, restart the application."),
        settings_instead_line(),
    };
}

}  // namespace

// The version is appended as given: "1.2" makes the title end in "GENERATOR 1.2", and an empty one
// leaves a trailing space. The entries of four spaces are not empty, so the text ends with a line
// of spaces.
QString about_text(const QString& version) {
    const QStringList lines = {
        QStringLiteral("ZORBLAX ME IMAGE GENERATOR ") + version,
        QString(),
        QString(),
        QStringLiteral("Generate stunning images using multiple AI services:"),
        QStringLiteral("    "),
        QStringLiteral("  \u2022  Pollinations: Fast generation, good for experimentation, free, no api-key needed"),
        QString(),
        QStringLiteral("  \u2022  DALL-E 3: High quality, creative, paid service, api-key required"),
        QString(),
        QStringLiteral("  \u2022  Stable Diffusion XL: Balanced quality/speed, limited free credits, api-key required"),
        QStringLiteral("    "),
    };
    return lines.join(QLatin1Char('\n'));
}

QString api_troubleshooting_text() {
    return enable_lines(QStringLiteral("\u2022 ")).join(QLatin1Char('\n'));
}

QString startup_warning_text() {
    // Used for the warning's own points and passed on to enable_lines(), so both halves are
    // indented alike.
    const QString bullet = QStringLiteral("  \u2022 ");
    QStringList lines = {
        QStringLiteral("IMPORTANT"),
        QString(),
        QStringLiteral("Service Availability:"),
        bullet + QStringLiteral("Services marked with a \u2717 in the status bar have invalid API keys/tokens"),
        bullet + QStringLiteral("Services marked with a \u2713 in the status bar have valid API keys/tokens"),
        bullet + QStringLiteral("You may still encounter quota or billing errors when generating images/prompts"),
        QString(),
        QStringLiteral("Without Gemini API:"),
        bullet + QStringLiteral("Random prompt generation is disabled"),
        bullet + QStringLiteral("\"Zorblax Me!\" feature is disabled"),
        bullet + QStringLiteral("You can still enter prompts manually"),
        QString(),
        QStringLiteral("Without DALL-E API:"),
        bullet + QStringLiteral("DALL-E image generation is disabled"),
        bullet + QStringLiteral("Other services remain available"),
        QString(),
        QStringLiteral("Without Stable Diffusion API:"),
        bullet + QStringLiteral("Stable Diffusion image generation is disabled"),
        bullet + QStringLiteral("Other services remain available"),
        QString(),
        QString(),
        QStringLiteral("WHAT WORKS WITHOUT CONFIGURATION"),
        QString(),
        QStringLiteral("Pollinations is always available and requires no API keys."),
        QStringLiteral("You can generate images from manual prompts immediately."),
        QString(),
        QString(),
    };
    // The two empty entries that end the list above leave two blank lines before the first heading
    // added here.
    lines += enable_lines(bullet);
    return lines.join(QLatin1Char('\n'));
}

}  // namespace zorblax
