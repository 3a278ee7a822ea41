#pragma once

#include "imageio/image_story.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zorblax {

/** One saved image as the gallery keeps it: its story, and where and when it was
 *  kept. Text is UTF-8; empty strings mean "not known" (an image added from a folder
 *  may carry no prompt). */
struct GalleryRecord : ImageStory {
    std::int64_t id = 0;               ///< given by the database
    std::int64_t created_ms = 0;       ///< when it was saved, ms since the epoch (UTC)
    std::string format;                ///< "png" or "jpg"
    std::int64_t service_time_ms = 0;
    std::string path;                  ///< absolute path of the file
    std::string alt_text;              ///< for readers who cannot see the image
    std::string caption;               ///< as a figure caption would say

    /** What made the image, without where it is kept. */
    const ImageStory& story() const { return *this; }
    ImageStory& story() { return *this; }

    bool operator==(const GalleryRecord&) const = default;
};

/** What the gallery grid shows: a search over prompts, domains, styles, alt texts and
 *  captions, a service and a shape. */
struct GalleryFilter {
    std::string text;      ///< typed by the user; searched as plain words, never as query syntax
    std::string service;   ///< a service key; empty for all
    /** A ratio ("16:9", "1:1"), "landscape" or "portrait" (every wider or taller ratio);
     *  empty for all. An image has the listed ratio nearest to its size. */
    std::string shape;

    bool operator==(const GalleryFilter&) const = default;
};

}  // namespace zorblax
