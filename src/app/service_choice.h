#pragma once

#include <QString>
#include <QStringList>

#include <string>

namespace zorblax {

/** The Service list's labels, the service keys behind them, and the messages that
 *  explain an unavailable service. */
namespace service_choice {

inline const QString kPollinations = QStringLiteral("Pollinations: free, no api-key required");
inline const QString kDalle = QStringLiteral("DALL-E 3: paid service, api-key required");
inline const QString kDalleUnavailable = QStringLiteral("DALL-E 3 (UNAVAILABLE - missing/invalid API key)");
inline const QString kStableDiffusion = QStringLiteral("Stable Diffusion XL: limited free credits, api-key required");
inline const QString kStableDiffusionUnavailable =
    QStringLiteral("Stable Diffusion XL (UNAVAILABLE - missing/invalid API token)");
inline const QString kTokenPage = QStringLiteral("https://huggingface.co/settings/tokens");

/** The three entries for these availabilities, Pollinations first. */
QStringList service_labels(bool dalle_available, bool hf_available);

/** "pollinations", "dalle" or "huggingface" for an available entry; a label outside
 *  the table resolves to "pollinations". Not for labels marked UNAVAILABLE. */
std::string service_key_for_label(const QString& label);

/** The message for an unavailable DALL-E 3 (U1). */
QString dalle_unavailable_message();

/** The message for an unavailable Stable Diffusion, chosen by its error text
 *  (U2 not found, U3 format, U4 authentication failed, U5 anything else). */
QString stable_diffusion_unavailable_message(const QString& hf_error);

/** The Stable Diffusion message that quotes its error text (U5). */
QString stable_diffusion_error_message(const QString& hf_error);

}  // namespace service_choice
}  // namespace zorblax
