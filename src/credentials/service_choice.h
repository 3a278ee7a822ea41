#pragma once

#include "credentials/validation_status.h"

#include <QString>
#include <QStringList>

namespace zorblax {

/** "Or enter it in Edit > Settings ...": the line that ends a missing-key message. */
QString settings_instead_line();

/** Why a keyed service may not be used, by its last check: the message the window shows
 *  when it is chosen (and the command line prints). */
QString service_unavailable_message(KeyedService service, const ServiceStatus& status);

/** The messages that explain an unavailable service. */
namespace service_choice {

inline const QString kTokenPage = QStringLiteral("https://huggingface.co/settings/tokens");

/** The message for an unavailable DALL-E 3. */
QString dalle_unavailable_message();

/** The message for an unavailable Stable Diffusion, chosen by what is wrong with the
 *  token (missing, format, refused); any other problem quotes its error text. */
QString stable_diffusion_unavailable_message(KeyProblem problem, const QString& hf_error);

/** The Stable Diffusion message that quotes its error text. */
QString stable_diffusion_error_message(const QString& hf_error);

}  // namespace service_choice
}  // namespace zorblax
