// The registry of image services. A new service is its ServiceId enumerator, its
// ImageSource class and one line in kSources.

#include "services/image_sources.h"

#include "platform/ascii.h"
#include "services/dalle_source.h"
#include "services/pollinations_source.h"
#include "services/stable_diffusion_source.h"

namespace zorblax {
namespace {

struct Registration {
    ServiceId id;
    const char* key;  ///< in logs and settings
    std::unique_ptr<ImageSource> (*make)(const SourceContext&);
};

template <class Source>
std::unique_ptr<ImageSource> make(const SourceContext& context) {
    return std::make_unique<Source>(context);
}

const Registration kSources[] = {
    {ServiceId::Pollinations, "pollinations", make<PollinationsSource>},
    {ServiceId::Dalle, "dalle", make<DalleSource>},
    {ServiceId::StableDiffusion, "huggingface", make<StableDiffusionSource>},
};

}  // namespace

std::string_view service_key(ServiceId id) {
    for (const auto& source : kSources) {
        if (source.id == id) return source.key;
    }
    return {};
}

std::optional<ServiceId> service_from_key(std::string_view key) {
    const std::string lowered = ascii_lower(std::string(key));
    for (const auto& source : kSources) {
        if (lowered == source.key) return source.id;
    }
    return std::nullopt;
}

ImageSources make_image_sources(const SourceContext& context) {
    ImageSources sources;
    for (const auto& source : kSources) sources.emplace(source.id, source.make(context));
    return sources;
}

}  // namespace zorblax
