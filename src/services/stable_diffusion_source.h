#pragma once

#include "services/image_source.h"

namespace zorblax {

/** Stable Diffusion XL on the Hugging Face inference API: the reply is the image
 *  itself. A JSON reply is read before the status, the status before the type. */
class StableDiffusionSource : public ImageSource {
public:
    explicit StableDiffusionSource(const SourceContext& context) : context_(context) {}

    static constexpr ServiceId kId{"huggingface"};
    static constexpr ServiceDescription kDescription{
        kId, "Stable Diffusion XL", "Stable Diffusion XL: limited free credits, api-key required",
        "Stable Diffusion XL (UNAVAILABLE - missing/invalid API token)", "HUGGINGFACE_API_TOKEN"};

    ServiceId id() const override { return kId; }
    ServiceImage generate(const std::string& prompt, const ImageOptions& options, const CancelFlagPtr& cancel) override;
    /** A body that is not an image is a Stable Diffusion error; a failed write a failed save. */
    EngineError save_failure(const ImageSaveError& failure) const override;

private:
    SourceContext context_;
};

}  // namespace zorblax
