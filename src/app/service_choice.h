#pragma once

#include "credentials/validation_status.h"

#include <QString>
#include <QStringList>

namespace zorblax {

/** The messages that explain an unavailable service, as the credential table words
 *  them (credentials/credential_texts.h). */
namespace service_choice {

/** The message for an unavailable DALL-E 3. */
QString dalle_unavailable_message();

/** The message for an unavailable Stable Diffusion, chosen by what is wrong with the
 *  token (missing, format, refused); any other problem quotes its error text. */
QString stable_diffusion_unavailable_message(KeyProblem problem, const QString& hf_error);

/** The Stable Diffusion message that quotes its error text. */
QString stable_diffusion_error_message(const QString& hf_error);

}  // namespace service_choice
}  // namespace zorblax
