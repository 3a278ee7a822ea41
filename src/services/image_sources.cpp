// The registry of image services. A new service is its ImageSource class (with its
// kId, kDescription and the functions of ServicePlugin it needs) and one line in
// kSources; tests may register more.

#include "services/image_sources.h"

#include "base/ascii.h"
#include "services/dalle_source.h"
#include "services/gemini_image_source.h"
#include "services/pollinations_source.h"
#include "services/stable_diffusion_source.h"

#include <array>
#include <vector>

namespace zorblax {
namespace {

// The order here is behaviour: registered_services() lists these entries in this order, and
// default_service() returns the first one, so moving a line can change the default service.
constexpr std::array kSources = {
    registration<PollinationsSource>(),
    registration<DalleSource>(),
    registration<StableDiffusionSource>(),
    registration<GeminiImageSource>(),
};

// Members are initialised in declaration order, so descriptions can be built from sources only
// while sources stands first. The second list repeats the descriptions so that
// registered_services() can hand out one contiguous span.
struct Registry {
    std::vector<ServicePlugin> sources{kSources.begin(), kSources.end()};
    std::vector<ServiceDescription> descriptions = [this] {
        std::vector<ServiceDescription> list;
        for (const ServicePlugin& source : sources) list.push_back(source.description);
        return list;
    }();
};

Registry& registry() {
    // Never destroyed: a worker still finishing a request when the program exits may read it.
    static Registry& instance = *new Registry;
    return instance;
}

}  // namespace

bool register_image_source(const ServicePlugin& plugin) {
    // This check runs before anything is added, so a repeated id neither replaces the first plugin
    // nor registers its credential a second time.
    if (find_service(plugin.description.id)) return true;
    if (plugin.credential) register_credential(plugin.credential());
    // Both lists must grow together. Growth may move their elements, so spans and pointers
    // obtained earlier from the lookup functions must not be kept across a registration.
    registry().sources.push_back(plugin);
    registry().descriptions.push_back(plugin.description);
    return true;
}

std::span<const ServiceDescription> registered_services() { return registry().descriptions; }

const ServiceDescription* find_service(ServiceId id) {
    for (const ServiceDescription& description : registry().descriptions) {
        if (description.id == id) return &description;
    }
    return nullptr;
}

const ServicePlugin* find_plugin(ServiceId id) {
    for (const ServicePlugin& plugin : registry().sources) {
        if (plugin.description.id == id) return &plugin;
    }
    return nullptr;
}

std::string service_model(ServiceId id, const ModelContext& context) {
    const ServicePlugin* plugin = find_plugin(id);
    return plugin && plugin->model ? plugin->model(context) : std::string();
}

std::optional<ServiceId> service_from_key(std::string_view key) {
    // Only the input is lowered, so "Pollinations" finds the key "pollinations", while a key
    // registered with capitals would never match.
    const std::string lowered = ascii_lower(std::string(key));
    for (const ServiceDescription& description : registry().descriptions) {
        if (lowered == description.id.key()) return description.id;
    }
    return std::nullopt;
}

// Reads the built-in table, not the registry, so a service registered at run time cannot become
// the default.
ServiceId default_service() { return kSources.front().description.id; }

ImageSources make_image_sources(const SourceContext& context) {
    ImageSources sources;
    for (const ServicePlugin& source : registry().sources) {
        sources.emplace(source.description.id, source.make(context));
    }
    return sources;
}

}  // namespace zorblax
