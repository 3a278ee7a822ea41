/*
 * Qt side of the credential messages: QString arguments become std::string, credential_texts
 * supplies the wording, and the result is turned back into a QString for the window.
 */
#include "app/service_choice.h"

#include "credentials/credential_texts.h"

namespace zorblax::service_choice {

QString dalle_unavailable_message() { return QString::fromStdString(credential_texts::dalle_unavailable_message()); }

QString stable_diffusion_unavailable_message(KeyProblem problem, const QString& hf_error) {
    return QString::fromStdString(credential_texts::stable_diffusion_unavailable_message(problem, hf_error.toStdString()));
}

QString stable_diffusion_error_message(const QString& hf_error) {
    return QString::fromStdString(credential_texts::stable_diffusion_error_message(hf_error.toStdString()));
}

}  // namespace zorblax::service_choice
