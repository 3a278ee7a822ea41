#pragma once

#include "services/image_source.h"
#include "services/option_rules.h"

#include <string>
#include <string_view>

namespace zorblax {

/** Stable Diffusion XL on the Hugging Face inference API: the reply is the image
 *  itself. A JSON reply is read before the status, the status before the type. */
class StableDiffusionSource : public ImageSource {
public:
    explicit StableDiffusionSource(const SourceContext& context) : context_(context) {}

    static constexpr ServiceId kId{"huggingface"};
    static constexpr ServiceDescription kDescription{
        .id = kId,
        .name = "Stable Diffusion XL",
        .label = "Stable Diffusion XL: limited free credits, api-key required",
        .locked_label = "Stable Diffusion XL (UNAVAILABLE - missing/invalid API token)",
        .credential = KeyedService::HuggingFace,
        .provider = "Hugging Face",
        .help = "Stable Diffusion XL on Hugging Face",
    };

    /** Any size from 512 to 1536 in multiples of 8, a seed and a negative prompt. */
    static ServiceOptionRules rules(std::string_view model);
    /** HF_IMAGE_MODEL. */
    static std::string chosen_model(const ModelContext& context);

    ServiceId id() const override { return kId; }
    ServiceImage generate(const std::string& prompt, const ImageOptions& options, const CancelFlagPtr& cancel) override;
    /** A body that is not an image is a Stable Diffusion error; a failed write a failed save. */
    EngineError save_failure(const ImageSaveError& failure) const override;

private:
    SourceContext context_;
};

}  // namespace zorblax
