#pragma once

#include "base/cancel_flag.h"
#include "imageio/image_metadata.h"

#include <QImage>

#include <string>
#include <vector>

namespace zorblax {

class GeminiModel;

/** What Gemini is shown: the image and what it was made from. */
struct DescribeSubject {
    QImage image;
    std::string prompt;
    std::string domain;  ///< "None" or empty when none was picked
    std::string style;   ///< "any" or empty when none was picked
};

/** The longest side of the image Gemini is sent; a larger one is scaled down first. */
inline constexpr int kDescribeLongSide = 1024;

/** The longest alt text and caption kept, in characters (code points). A screen
 *  reader reads an alt text whole, and a caption is a sentence or two: a longer reply
 *  is cut, and the description says so. */
inline constexpr int kMaxAltTextCharacters = 300;
inline constexpr int kMaxCaptionCharacters = 3000;

/** Gemini's words for an image, within the bounds above. */
struct DescribedImage {
    ImageDescription description;
    /** What was cut ("the alt text", "the caption"), for the window to say; empty when nothing was. */
    std::vector<std::string> cut;
};

/** The response schema asked for: an object with the string fields "alt_text" and
 *  "caption", both required (JSON text). */
const std::string& description_schema();

/** The image as JPEG bytes, scaled down so its longer side is at most
 *  kDescribeLongSide; transparency is laid on white. Throws EngineError when it
 *  cannot be encoded. */
std::string description_jpeg(const QImage& image);

/** The instruction sent beside the image. */
std::string description_instruction(const DescribeSubject& subject);

/** Reads Gemini's JSON reply. A leading "Image of" and the like is taken off the alt
 *  text; a field longer than its bound is cut at a word where there is one, ending in
 *  "...". Throws EngineError when the reply is not JSON or a field is missing or empty. */
DescribedImage parse_description(const std::string& reply);

/** Asks Gemini for the alt text and caption of the image. Throws EngineError with a
 *  finished sentence (a refusal, a quota, a bad reply), or OperationCancelled. */
DescribedImage describe_image(const GeminiModel& model, const DescribeSubject& subject,
                              const CancelFlagPtr& cancel = {});

}  // namespace zorblax
