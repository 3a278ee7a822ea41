#pragma once

#include "credentials/service_choice.h"

#include <QString>

namespace zorblax {

/** The Help menu's About text for the given version. */
QString about_text(const QString& version);

/** The Help menu's API Troubleshooting guide; its four addresses show as links. */
QString api_troubleshooting_text();

/** The warning shown after start-up when a service could not be enabled. */
QString startup_warning_text();

}  // namespace zorblax
