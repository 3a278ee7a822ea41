#pragma once

#include "imageio/image.h"
#include "imageio/image_story.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorblax {

/** The encoded file (PNG or JPEG bytes) with the text and the story added: PNG as
 *  iTXt chunks "parameters" and "zorblax-story" (UTF-8), replacing any earlier ones;
 *  JPEG as EXIF UserComment (character code UNICODE), the prompt as XMP
 *  dc:description and the story as XMP zorblax:story. Both also say in XMP that a
 *  trained model made the image (IPTC DigitalSourceType trainedAlgorithmicMedia).
 *  Throws ImageError. */
std::string embed_parameters(std::string_view encoded, ImageFileFormat format,
                             const ImageStory& parameters);

/** The encoded file (PNG or JPEG) marked in its XMP as made by a trained model (IPTC
 *  DigitalSourceType trainedAlgorithmicMedia), its other metadata kept. Throws ImageError. */
std::string embed_source_type(std::string_view encoded);

/** Adds the text to a file that is already written (e.g. a temporary file before it
 *  is renamed into place). Throws ImageError. */
void write_parameters_into(const std::filesystem::path& file, ImageFileFormat format,
                           const ImageStory& parameters);

/** write_image_file with the parameters embedded before the file is renamed into place. */
void write_image_file(const QImage& image, const std::filesystem::path& path, ImageFileFormat format,
                      const ImageStory& parameters);

/** The "parameters" text of a PNG (tEXt, zTXt or iTXt) or a JPEG (EXIF UserComment,
 *  else XMP dc:description), detected from the content. Nothing when the file carries
 *  none; throws ImageError when it cannot be read or is neither PNG nor JPEG. */
std::optional<std::string> read_parameters_text(const std::filesystem::path& file);

/** The story of the file when it carries one (read first), else read_parameters_text,
 *  parsed. */
std::optional<ImageStory> read_parameters(const std::filesystem::path& file);
/** read_parameters of a file already read: its bytes, and its path for messages. */
std::optional<ImageStory> read_parameters(std::string_view bytes, const std::filesystem::path& file);

/** The words that travel with a figure: an alt text for readers who cannot see it
 *  (one short sentence) and a caption (what a figure caption would say). */
struct ImageDescription {
    std::string alt_text;
    std::string caption;

    bool empty() const { return alt_text.empty() && caption.empty(); }
    bool operator==(const ImageDescription&) const = default;
};

/** Writes the alt text and caption into the image file where other tools look for
 *  them: XMP Iptc4xmpCore:AltTextAccessibility and ExtDescrAccessibility (language
 *  alternatives, x-default); an empty one is removed. A PNG gets its XMP chunk
 *  replaced or added after the header, every other chunk kept byte for byte; a JPEG
 *  gets its XMP segment rewritten by Exiv2, the compressed pixels kept. The file is
 *  replaced atomically (a temporary file beside it, renamed over it) and keeps its
 *  permissions. A file that is missing, not a regular file or not writable is left
 *  alone. Throws ImageError with the reason. */
void write_description(const std::filesystem::path& file, const ImageDescription& description);

/** The encoded PNG or JPEG bytes with the alt text and caption in their XMP, as
 *  write_description puts them into a file. Throws ImageError. */
std::string embed_description(std::string_view encoded, const ImageDescription& description);

/** The alt text and caption a PNG or JPEG carries in its XMP; empty fields when it
 *  has none. Throws ImageError when the file cannot be read. */
ImageDescription read_description(const std::filesystem::path& file);
/** read_description of a file already read: its bytes, and its path for messages. */
ImageDescription read_description(std::string_view bytes, const std::filesystem::path& file);

}  // namespace zorblax
