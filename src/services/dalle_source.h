#pragma once

#include "services/image_source.h"

namespace zorblax {

/** OpenAI's image models through the client the start-up validation made: DALL-E 3
 *  answers with an address, newer models with the image itself (base64). */
class DalleSource : public ImageSource {
public:
    explicit DalleSource(const SourceContext& context) : context_(context) {}

    ServiceId id() const override { return ServiceId::Dalle; }
    ServiceImage generate(const std::string& prompt, const CancelFlagPtr& cancel) override;

private:
    SourceContext context_;
};

}  // namespace zorblax
