// The registry of image services. A new service is its ImageSource class (with its
// kId and kDescription) and one line in kSources; tests may register more.

#include "services/image_sources.h"

#include "base/ascii.h"
#include "services/dalle_source.h"
#include "services/pollinations_source.h"
#include "services/stable_diffusion_source.h"

#include <array>
#include <vector>

namespace zorblax {
namespace {

constexpr std::array kSources = {
    registration<PollinationsSource>(),
    registration<DalleSource>(),
    registration<StableDiffusionSource>(),
};

struct Registry {
    std::vector<SourceRegistration> sources{kSources.begin(), kSources.end()};
    // Filled from sources, so it must stay declared after it: members are initialised in the order
    // of declaration.
    std::vector<ServiceDescription> descriptions = [this] {
        std::vector<ServiceDescription> list;
        for (const SourceRegistration& source : sources) list.push_back(source.description);
        return list;
    }();
};

Registry& registry() {
    // Built on the first call, so a registration made while other statics are still being set up
    // finds it ready.
    static Registry instance;
    return instance;
}

}  // namespace

void register_image_source(const SourceRegistration& source) {
    // The first registration of an id wins; a second one is ignored without an error.
    if (find_service(source.description.id)) return;
    // Both lists grow together and keep the same order. Growing may move the descriptions, so
    // pointers from find_service and spans from registered_services taken earlier must not be used
    // afterwards.
    registry().sources.push_back(source);
    registry().descriptions.push_back(source.description);
}

std::span<const ServiceDescription> registered_services() { return registry().descriptions; }

const ServiceDescription* find_service(ServiceId id) {
    for (const ServiceDescription& description : registry().descriptions) {
        if (description.id == id) return &description;
    }
    return nullptr;
}

std::optional<ServiceId> service_from_key(std::string_view key) {
    // Only the key passed in is lower-cased, so a service whose own key holds a capital would not
    // be found.
    const std::string lowered = ascii_lower(std::string(key));
    for (const ServiceDescription& description : registry().descriptions) {
        if (lowered == description.id.key()) return description.id;
    }
    return std::nullopt;
}

// Read from the built-in list, so services registered later do not change the default.
ServiceId default_service() { return kSources.front().description.id; }

ImageSources make_image_sources(const SourceContext& context) {
    ImageSources sources;
    for (const SourceRegistration& source : registry().sources) {
        sources.emplace(source.description.id, source.make(context));
    }
    return sources;
}

}  // namespace zorblax
