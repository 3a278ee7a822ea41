#pragma once

#include "services/generation.h"
#include "services/image_source.h"

#include <map>
#include <memory>
#include <span>

namespace zorblax {

using ImageSources = std::map<ServiceId, std::unique_ptr<ImageSource>>;

/** How a service is described and made. */
struct SourceRegistration {
    ServiceDescription description;
    std::unique_ptr<ImageSource> (*make)(const SourceContext&);
};

template <class Source>
constexpr SourceRegistration registration() {
    return {Source::kDescription, [](const SourceContext& context) -> std::unique_ptr<ImageSource> {
                return std::make_unique<Source>(context);
            }};
}

/** Adds a service after the built-in ones (tests and plug-ins), before any window or
 *  engine reads the registry. A key already registered is ignored. */
void register_image_source(const SourceRegistration& source);

/** The registered image services in the Service list's order, Pollinations first
 *  (the table in image_sources.cpp). */
std::span<const ServiceDescription> registered_services();

/** The registered service's description, or null. */
const ServiceDescription* find_service(ServiceId id);

/** One of every registered image source. */
ImageSources make_image_sources(const SourceContext& context);

}  // namespace zorblax
