#pragma once

#include "services/generation.h"
#include "services/image_source.h"

#include <map>
#include <memory>
#include <span>

namespace zorblax {

using ImageSources = std::map<ServiceId, std::unique_ptr<ImageSource>>;

/** The registered image services in the Service list's order, Pollinations first
 *  (the table in image_sources.cpp). */
std::span<const ServiceDescription> registered_services();

/** The registered service's description, or null. */
const ServiceDescription* find_service(ServiceId id);

/** One of every registered image source. */
ImageSources make_image_sources(const SourceContext& context);

}  // namespace zorblax
