#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zorblax {

/** One saved image as the gallery keeps it. Text is UTF-8; empty strings mean
 *  "not known" (an image added from a folder may carry no prompt). */
struct GalleryRecord {
    std::int64_t id = 0;               ///< given by the database
    std::int64_t created_ms = 0;       ///< when it was saved, ms since the epoch (UTC)
    std::string prompt;                ///< as sent to the service
    std::string service;               ///< service key: "pollinations", "dalle", "huggingface"
    std::string model;
    std::optional<std::int64_t> seed;
    int width = 0;
    int height = 0;
    std::string format;                ///< "png" or "jpg"
    std::string domain;
    std::string style;
    std::string prompt_type;
    bool zorblax_run = false;
    std::int64_t service_time_ms = 0;
    std::string path;                  ///< absolute path of the file
    std::string revised_prompt;        ///< DALL-E's, when it sent one
    std::string alt_text;              ///< for readers who cannot see the image
    std::string caption;               ///< as a figure caption would say
    std::string negative_prompt;       ///< what the image was asked not to show
    std::string quality;               ///< as the service was asked ("hd", "high"); empty: its default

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
