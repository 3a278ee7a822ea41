#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorblax {

/** What made an image: built once from the request and what the service sent back,
 *  then carried whole into the file's metadata, the gallery's row, the image on show
 *  and the info panel, and read back from any of them. Empty strings and zeros are
 *  "not known". Never holds a key or token. */
struct ImageStory {
    std::string prompt;        ///< as sent to the service
    std::string negative_prompt;
    std::string service;       ///< service key: "pollinations", "dalle", "huggingface"
    std::string model;
    std::optional<std::int64_t> seed;
    int width = 0;             ///< as received
    int height = 0;
    std::string quality;       ///< as asked of the service ("hd"); empty: its default
    std::string background;    ///< "transparent" when asked for
    std::string batch;         ///< "2/4": the second image of a click of four
    /** The picks that shaped the prompt (a Zorblax run's); empty when the prompt was
     *  sent as typed. */
    std::string domain;
    std::string style;
    std::string prompt_type;
    bool zorblax_run = false;
    std::string revised_prompt;  ///< the service's rewrite of the prompt, when it sent one
    std::string generator;     ///< app name and version, see generator_name()
    /** What the service alone knows of the image and needs again later (an edit of it),
     *  as JSON text; opaque to everything but that service. Empty for none. */
    std::string service_data;
    /** Pairs of the last line this app does not know (another tool's), in order. */
    std::vector<std::pair<std::string, std::string>> extra;
    /** The text had no line of pairs: it is free text (a camera's comment, a caption),
     *  not parameters in the layout, and is kept whole in `prompt`. */
    bool free_text = false;
    /** The file carries our exact story, but it is damaged or from a newer version:
     *  these are read from the text instead. */
    bool story_unreadable = false;

    /** "1024x768", or empty when the size is not known. */
    std::string size_text() const;
    /** The negative prompt, or another tool's "Negative prompt" pair. */
    std::string any_negative_prompt() const;

    bool operator==(const ImageStory&) const = default;
};

/** The story with every fact it does not know taken from `other` (a file's story
 *  filling in what an older gallery row lacks). */
ImageStory filled_from(ImageStory story, const ImageStory& other);

/** "Zorblax Me {version}". */
std::string generator_name();

/** The text other image tools write and read under the name "parameters": the prompt,
 *  a "Negative prompt: ..." line when there is one, a line break, then "Service: ...,
 *  Model: ..., ...". A value with a comma, colon, quote or line break is written as a
 *  JSON string, so a reader that splits the last line on ", " still gets every pair.
 *  The service's own data is not in the text. */
std::string format_parameters(const ImageStory& story);

/** Reads a text in that layout, ours or another tool's. In our own text (its pairs name
 *  this app as the Generator) everything before the pairs is the prompt; another
 *  tool's "Negative prompt: ..." line goes to `extra`. A text whose last line is not a
 *  list of pairs, or that is a single line, is free text, all in `prompt`. Nothing for
 *  an empty text. */
std::optional<ImageStory> parse_parameters(std::string_view text);

/** The whole story as JSON ({"story": 1, "prompt": ..., ...}): exact where the text
 *  layout is not (a prompt with an inner "Negative prompt:" line). */
std::string format_story(const ImageStory& story);
/** The story read back, also as earlier versions wrote it; nothing when it is damaged
 *  or from a newer version. */
std::optional<ImageStory> parse_story(std::string_view json);

}  // namespace zorblax
