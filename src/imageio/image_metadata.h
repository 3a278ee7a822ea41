#pragma once

#include "imageio/image.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorblax {

/** What made an image, as it travels inside the image file: the prompt, then one
 *  line of "Key: value" pairs, the text layout other image tools write and read
 *  under the name "parameters". Empty strings are "not known" and are left out of
 *  the text. Never holds a key or token. */
struct ImageParameters {
    std::string prompt;        ///< as sent to the service
    std::string service;       ///< service key: "pollinations", "dalle", "huggingface"
    std::string model;
    std::optional<std::int64_t> seed;
    std::string size;          ///< "1024x1024", as received
    std::string negative_prompt;
    std::string quality;       ///< as asked of the service ("hd"); empty: its default
    std::string background;    ///< "transparent" when asked for
    std::string batch;         ///< "2/4": the second image of a click of four
    std::string domain;
    std::string style;
    std::string prompt_type;
    std::string run;           ///< "custom" or "Zorblax"
    std::string generator;     ///< app name and version, see generator_name()
    /** Pairs of the last line this app does not know (another tool's), in order. */
    std::vector<std::pair<std::string, std::string>> extra;
    /** The text had no line of pairs: it is free text (a camera's comment, a caption),
     *  not parameters in the layout, and is kept whole in `prompt`. */
    bool free_text = false;
    /** The file carries our exact story, but it is damaged or from a newer version:
     *  these are read from the text instead. */
    bool story_unreadable = false;

    bool operator==(const ImageParameters&) const = default;
};

/** "Zorblax Me {version}". */
std::string generator_name();

/** The text: the prompt, a "Negative prompt: ..." line when there is one, a line
 *  break, then "Service: ..., Model: ..., ...". A value
 *  with a comma, colon, quote or line break is written as a JSON string, so a reader
 *  that splits the last line on ", " still gets every pair. */
std::string format_parameters(const ImageParameters& parameters);

/** Reads a text in that layout, ours or another tool's. In our own text (its pairs name
 *  this app as the Generator) everything before the pairs is the prompt; another
 *  tool's "Negative prompt: ..." line goes to `extra`. A text whose last line is not a
 *  list of pairs, or that is a single line, is free text, all in `prompt`. Nothing for
 *  an empty text. */
std::optional<ImageParameters> parse_parameters(std::string_view text);

/** The whole story as JSON ({"story": 1, "prompt": ..., ...}): exact where the text
 *  layout is not (a prompt with an inner "Negative prompt:" line). */
std::string format_story(const ImageParameters& parameters);
/** The story read back; nothing when it is damaged or from a newer version. */
std::optional<ImageParameters> parse_story(std::string_view json);

/** The encoded file (PNG or JPEG bytes) with the text and the story added: PNG as
 *  iTXt chunks "parameters" and "zorblax-story" (UTF-8), replacing any earlier ones;
 *  JPEG as EXIF UserComment (character code UNICODE), the prompt as XMP
 *  dc:description and the story as XMP zorblax:story. Throws ImageError. */
std::string embed_parameters(std::string_view encoded, ImageFileFormat format,
                             const ImageParameters& parameters);

/** Adds the text to a file that is already written (e.g. a temporary file before it
 *  is renamed into place). Throws ImageError. */
void write_parameters_into(const std::filesystem::path& file, ImageFileFormat format,
                           const ImageParameters& parameters);

/** write_image_file with the parameters embedded before the file is renamed into place. */
void write_image_file(const QImage& image, const std::filesystem::path& path, ImageFileFormat format,
                      const ImageParameters& parameters);

/** The "parameters" text of a PNG (tEXt, zTXt or iTXt) or a JPEG (EXIF UserComment,
 *  else XMP dc:description), detected from the content. Nothing when the file carries
 *  none; throws ImageError when it cannot be read or is neither PNG nor JPEG. */
std::optional<std::string> read_parameters_text(const std::filesystem::path& file);

/** The story of the file when it carries one (read first), else read_parameters_text,
 *  parsed. */
std::optional<ImageParameters> read_parameters(const std::filesystem::path& file);
/** read_parameters of a file already read: its bytes, and its path for messages. */
std::optional<ImageParameters> read_parameters(std::string_view bytes, const std::filesystem::path& file);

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
