#pragma once

#include "services/image_source.h"

namespace zorblax {

/** OpenAI's image models through the client the start-up validation made: DALL-E 3
 *  answers with an address, newer models with the image itself (base64). */
class DalleSource : public ImageSource {
public:
    explicit DalleSource(const SourceContext& context) : context_(context) {}

    static constexpr ServiceId kId{"dalle"};
    static constexpr ServiceDescription kDescription{
        kId, "DALL-E 3", "DALL-E 3: paid service, api-key required",
        "DALL-E 3 (UNAVAILABLE - missing/invalid API key)", "OPENAI_API_KEY"};

    ServiceId id() const override { return kId; }
    ServiceImage generate(const std::string& prompt, const ImageOptions& options, const CancelFlagPtr& cancel) override;
    /** The gpt-image models send several images for one request (`n`); DALL-E 3 one. */
    int images_per_request(const ImageOptions& options) const override;
    std::vector<ServiceImage> generate_several(const std::string& prompt, const ImageOptions& options, int wanted,
                                               const CancelFlagPtr& cancel) override;

private:
    SourceContext context_;
};

}  // namespace zorblax
