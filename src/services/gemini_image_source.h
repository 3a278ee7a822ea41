#pragma once

#include "services/image_source.h"
#include "services/option_rules.h"

#include <string>
#include <string_view>

namespace zorblax {

/** Gemini's image models through the Gemini key the start-up check settled: one
 *  generateContent request that asks for an image in the shape (aspectRatio) and
 *  quality (imageSize) chosen. The image part's thoughtSignature is kept with the image
 *  (an edit of it must send it back). Free keys have no image quota: that is said, not
 *  tried again; a safety stop is a refusal. */
class GeminiImageSource : public ImageSource {
public:
    explicit GeminiImageSource(const SourceContext& context) : context_(context) {}

    static constexpr ServiceId kId{"gemini"};
    static constexpr ServiceDescription kDescription{
        .id = kId,
        .name = "Gemini Image",
        .label = "Gemini Image: paid service, Gemini api-key required",
        .locked_label = "Gemini Image (UNAVAILABLE - missing/invalid API key)",
        .credential = KeyedService::Gemini,
        .provider = "Google Gemini",
        .costs_money = true,
        .help = "Google Gemini's image models, paid (free keys have no image quota)",
    };

    /** The page where a Gemini key's project gets billing, and with it an image quota. */
    static constexpr const char* kBillingPage = "https://aistudio.google.com/apikey";

    /** Eight shapes at fixed sizes (1K; 2K and 4K are the same shapes, larger), three
     *  qualities, no seed, no negative prompt. The same for every model. */
    static ServiceOptionRules rules(std::string_view model);
    /** GEMINI_IMAGE_MODEL as the Gemini key's check settled it. */
    static std::string chosen_model(const ModelContext& context);

    /** The ratio Gemini takes as `aspectRatio` for a size the rules offer ("16:9"). */
    static std::string aspect_ratio(int width, int height);

    ServiceId id() const override { return kId; }
    ServiceImage generate(const std::string& prompt, const ImageOptions& options, const CancelFlagPtr& cancel) override;

private:
    SourceContext context_;
};

}  // namespace zorblax
