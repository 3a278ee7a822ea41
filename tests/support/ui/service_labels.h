/*
 * Keeps the Service list's texts as shared constants: one for a usable service and another for one
 * whose key or token is missing or invalid. Pollinations has a single text because it needs no
 * key.
 */
#pragma once

#include <QString>

namespace zorblax::service_labels {

// The Service list's entries exactly as the window shows them.
inline const QString kPollinations = QStringLiteral("Pollinations: free, no api-key required");
inline const QString kDalle = QStringLiteral("DALL-E 3: paid service, api-key required");
inline const QString kDalleUnavailable = QStringLiteral("DALL-E 3 (UNAVAILABLE - missing/invalid API key)");
inline const QString kStableDiffusion = QStringLiteral("Stable Diffusion XL: limited free credits, api-key required");
// Says "API token" where the DALL-E and Gemini texts say "API key".
inline const QString kStableDiffusionUnavailable =
    QStringLiteral("Stable Diffusion XL (UNAVAILABLE - missing/invalid API token)");
inline const QString kGeminiImage = QStringLiteral("Gemini Image: paid service, Gemini api-key required");
inline const QString kGeminiImageUnavailable = QStringLiteral("Gemini Image (UNAVAILABLE - missing/invalid API key)");

}  // namespace zorblax::service_labels
