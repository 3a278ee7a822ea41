#include "ui/help_texts.h"

#include "credentials/credential_registry.h"

#include <QStringList>

namespace zorblax {
namespace {

// The "how to enable" lines appear in the start-up warning and in the
// troubleshooting guide, each with its own bullet prefix; every credential gives its own.
QStringList enable_lines(const QString& bullet) {
    QStringList lines{QStringLiteral("HOW TO ENABLE MISSING FEATURES"), QString()};
    for (const CredentialEntry& credential : credentials()) {
        if (credential.enable_lines.empty()) continue;
        lines << QString::fromUtf8(credential.enable_heading);
        for (const std::string& line : credential.enable_lines) lines << bullet + QString::fromStdString(line);
        lines << QString();
    }
    lines << QStringLiteral("After updating your .env file, restart the application.") << settings_instead_line();
    return lines;
}

}  // namespace

QString settings_instead_line() { return QString::fromStdString(settings_instead_text()); }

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
    const QString bullet = QStringLiteral("  \u2022 ");
    QStringList lines = {
        QStringLiteral("IMPORTANT"),
        QString(),
        QStringLiteral("Service Availability:"),
        bullet + QStringLiteral("Services marked with a \u2717 in the status bar have invalid API keys/tokens"),
        bullet + QStringLiteral("Services marked with a \u2713 in the status bar have valid API keys/tokens"),
        bullet + QStringLiteral("You may still encounter quota or billing errors when generating images/prompts"),
        QString(),
    };
    for (const CredentialEntry& credential : credentials()) {
        if (credential.without_lines.empty()) continue;
        lines << QString::fromUtf8(credential.without_heading);
        for (const std::string& line : credential.without_lines) lines << bullet + QString::fromStdString(line);
        lines << QString();
    }
    lines += {
        QString(),
        QStringLiteral("WHAT WORKS WITHOUT CONFIGURATION"),
        QString(),
        QStringLiteral("Pollinations is always available and requires no API keys."),
        QStringLiteral("You can generate images from manual prompts immediately."),
        QString(),
        QString(),
    };
    lines += enable_lines(bullet);
    return lines.join(QLatin1Char('\n'));
}

}  // namespace zorblax
