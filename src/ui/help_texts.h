#pragma once

#include <QString>

namespace zorblax {

/** The Help menu's About text. */
QString about_text(const QString& version);
/** The Help menu's API Troubleshooting text. */
QString api_troubleshooting_text();
/** The "API Configuration Issues" warning shown when a service is unavailable at start. */
QString startup_warning_text();

}  // namespace zorblax
