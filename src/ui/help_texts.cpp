#include "ui/help_texts.h"

namespace zorblax {

QString about_text(const QString& version) { return QStringLiteral("ZORBLAX ME IMAGE GENERATOR ") + version; }

QString api_troubleshooting_text() { return QStringLiteral("HOW TO ENABLE MISSING FEATURES"); }

QString startup_warning_text() { return QStringLiteral("IMPORTANT"); }

}  // namespace zorblax
