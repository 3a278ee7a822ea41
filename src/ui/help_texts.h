#pragma once

#include <QString>

namespace zorblax {

/** The Help menu's About text for the given version. */
QString about_text(const QString& version);

/** The Help menu's API Troubleshooting guide; its four addresses show as links. */
QString api_troubleshooting_text();

/** The line after every text that sends people to the .env file and a restart: the
 *  Settings dialog does the same at once. */
QString settings_instead_line();

/** The warning shown after start-up when a service could not be enabled. */
QString startup_warning_text();

}  // namespace zorblax
