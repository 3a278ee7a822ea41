#pragma once

#include "gallery/gallery_record.h"
#include "services/generation.h"

#include <chrono>

namespace zorblax {

/** The record the gallery keeps for an image a generation saved. */
GalleryRecord gallery_record_for(const GenerationRequest& request, const SavedImage& saved,
                                 std::chrono::system_clock::time_point when);

}  // namespace zorblax
