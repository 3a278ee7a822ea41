#pragma once

#include "services/image_source.h"
#include "services/option_rules.h"

#include <string>
#include <string_view>

namespace zorblax {

/** OpenAI's image models through the client the start-up validation made: DALL-E 3
 *  answers with an address, newer models with the image itself (base64). */
class DalleSource : public ImageSource {
public:
    explicit DalleSource(const SourceContext& context) : context_(context) {}

    static constexpr ServiceId kId{"dalle"};
    static constexpr ServiceDescription kDescription{
        .id = kId,
        .name = "DALL-E 3",
        .label = "DALL-E 3: paid service, api-key required",
        .locked_label = "DALL-E 3 (UNAVAILABLE - missing/invalid API key)",
        .credential = KeyedService::OpenAI,
        .provider = "OpenAI",
        .costs_money = true,
        .help = "OpenAI's image models, paid",
    };

    /** DALL-E 3 makes three fixed sizes in two qualities; the gpt-image models three
     *  sizes or "auto", four qualities, a transparent background and up to ten images
     *  a request. */
    static ServiceOptionRules rules(std::string_view model);
    /** OPENAI_IMAGE_MODEL as the key's check settled it. */
    static std::string chosen_model(const ModelContext& context);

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
