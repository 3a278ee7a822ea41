#pragma once

#include "base/cancel_flag.h"
#include "imageio/image_metadata.h"

#include <QImage>

#include <string>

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
 *  text. Throws EngineError when the reply is not JSON or a field is missing or empty. */
ImageDescription parse_description(const std::string& reply);

/** Asks Gemini for the alt text and caption of the image. Throws EngineError with a
 *  finished sentence (a refusal, a quota, a bad reply), or OperationCancelled. */
ImageDescription describe_image(const GeminiModel& model, const DescribeSubject& subject,
                                const CancelFlagPtr& cancel = {});

}  // namespace zorblax
