#pragma once

#include "services/image_source.h"

#include <map>
#include <memory>

namespace zorblax {

using ImageSources = std::map<ServiceId, std::unique_ptr<ImageSource>>;

/** One of every registered image source (the table in image_sources.cpp). */
ImageSources make_image_sources(const SourceContext& context);

}  // namespace zorblax
