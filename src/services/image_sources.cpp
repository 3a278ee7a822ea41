// The registry of image services. A new service is its ImageSource class (with its
// kId and kDescription) and one line in kSources.

#include "services/image_sources.h"

#include "base/ascii.h"
#include "services/dalle_source.h"
#include "services/pollinations_source.h"
#include "services/stable_diffusion_source.h"

#include <array>

namespace zorblax {
namespace {

struct Registration {
    ServiceDescription description;
    std::unique_ptr<ImageSource> (*make)(const SourceContext&);
};

template <class Source>
constexpr Registration registration() {
    return {Source::kDescription, [](const SourceContext& context) -> std::unique_ptr<ImageSource> {
                return std::make_unique<Source>(context);
            }};
}

constexpr std::array kSources = {
    registration<PollinationsSource>(),
    registration<DalleSource>(),
    registration<StableDiffusionSource>(),
};

constexpr auto kDescriptions = [] {
    std::array<ServiceDescription, kSources.size()> descriptions{};
    for (std::size_t i = 0; i < kSources.size(); ++i) descriptions[i] = kSources[i].description;
    return descriptions;
}();

}  // namespace

std::span<const ServiceDescription> registered_services() { return kDescriptions; }

const ServiceDescription* find_service(ServiceId id) {
    for (const ServiceDescription& description : kDescriptions) {
        if (description.id == id) return &description;
    }
    return nullptr;
}

std::optional<ServiceId> service_from_key(std::string_view key) {
    const std::string lowered = ascii_lower(std::string(key));
    for (const ServiceDescription& description : kDescriptions) {
        if (lowered == description.id.key()) return description.id;
    }
    return std::nullopt;
}

ServiceId default_service() { return kSources.front().description.id; }

ImageSources make_image_sources(const SourceContext& context) {
    ImageSources sources;
    for (const Registration& source : kSources) sources.emplace(source.description.id, source.make(context));
    return sources;
}

}  // namespace zorblax
