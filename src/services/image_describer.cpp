/*
 * Gets an alt text and a caption for an image from Gemini. The image goes out as a scaled, opaque
 * JPEG beside an instruction and a response schema, and the JSON that comes back is checked,
 * tidied and cut to the length bounds. The field names in the schema and those read by the parser
 * have to stay the same. Failures become an EngineError whose text can be shown as it is.
 */
#include "services/image_describer.h"

#include "catalogue/selection.h"
#include "services/engine_error.h"
#include "services/gemini_failure.h"
#include "clients/gemini_client.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QRegularExpression>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace zorblax {
namespace {

using json = nlohmann::json;

constexpr int kJpegQuality = 88;

// `why` finishes the sentence, so callers pass it with its own full stop.
[[noreturn]] void fail(const std::string& why) {
    throw EngineError("Gemini could not describe the image: " + why);
}

// simplified() trims the ends and turns each run of white space, line breaks included, into one
// space. A field of nothing but white space is therefore refused as empty.
std::string required_text(const json& reply, const char* field) {
    const auto it = reply.find(field);
    if (it == reply.end() || !it->is_string()) fail(std::string("the reply has no \"") + field + "\".");
    const QString text = QString::fromStdString(it->get<std::string>()).simplified();
    if (text.isEmpty()) fail(std::string("the reply's \"") + field + "\" is empty.");
    return text.toStdString();
}

/** Screen readers announce an image already: "Image of ..." says it twice. */
std::string without_image_of(const std::string& alt_text) {
    // Matches at the start only and needs the space after "of" or "showing": "An image of a red
    // fox" loses its first four words up to "a red fox".
    static const QRegularExpression opening(
        QStringLiteral("^(an? )?(image|picture|photo|photograph|illustration|rendering) (of|showing) "),
        QRegularExpression::CaseInsensitiveOption);
    QString text = QString::fromStdString(alt_text);
    text.remove(opening);
    // Taking the opening off can leave a small letter in front: "a red fox" becomes "A red fox".
    // The check keeps the index valid.
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    return text.toStdString();
}

/** The text cut to `limit` code points, at the last space in its second half where
 *  there is one, with "..." in place of the rest; nullopt when it fits. */
std::optional<std::string> cut_to(const std::string& text, int limit) {
    const QString whole = QString::fromStdString(text);
    // Counted in code points, not UTF-16 units, so an emoji counts as one and a cut cannot split a
    // surrogate pair.
    const QList<uint> points = whole.toUcs4();
    if (points.size() <= limit) return std::nullopt;
    const int room = limit - 3;  // for "..."
    int end = room;
    // With a limit of 300, room is 297 and the search runs from 297 down to 149. A space at 290
    // keeps 290 characters plus the dots; with no space there the cut falls at 297 and the result
    // is exactly 300 long.
    for (int i = room; i > room / 2; --i) {
        if (points[i] == ' ') {
            end = i;
            break;
        }
    }
    const QString kept = QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), end).trimmed();
    return (kept + QStringLiteral("...")).toStdString();
}

}  // namespace

// Built on the first call and kept for the life of the program, so the reference stays valid. A
// renamed field must be renamed in parse_description as well, which refuses a reply without it.
const std::string& description_schema() {
    static const std::string schema =
        json{{"type", "OBJECT"},
             {"properties",
              {{"alt_text",
                {{"type", "STRING"},
                 {"description", "One sentence of at most about 125 characters for readers who cannot see the "
                                 "image; it does not start with \"Image of\"."}}},
               {"caption",
                {{"type", "STRING"},
                 {"description", "One or two sentences, as the caption under a figure in a paper would say."}}}}},
             {"required", json::array({"alt_text", "caption"})},
             {"propertyOrdering", json::array({"alt_text", "caption"})}}
            .dump();
    return schema;
}

std::string description_jpeg(const QImage& image) {
    if (image.isNull()) throw EngineError("There is no image to describe.");
    QImage sent = image;
    // Smaller images are never enlarged. One of 2048 x 1024 goes out as 1024 x 512.
    if (std::max(sent.width(), sent.height()) > kDescribeLongSide) {
        sent = sent.scaled(kDescribeLongSide, kDescribeLongSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    QImage opaque(sent.size(), QImage::Format_RGB32);
    // JPEG has no alpha channel, and a new QImage starts with undefined pixels, so the white must
    // be laid down before the image is drawn over it.
    opaque.fill(Qt::white);
    {
        // The inner block ends the painter before the writer reads the image.
        QPainter painter(&opaque);
        painter.drawImage(0, 0, sent);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(kJpegQuality);
    if (!writer.write(opaque)) {
        throw EngineError("The image could not be prepared for Gemini: " + writer.errorString().toStdString());
    }
    return bytes.toStdString();
}

std::string description_instruction(const DescribeSubject& subject) {
    std::string text =
        "Describe this image for a figure in teaching material or a paper. Write an alt text (one sentence, at "
        "most about 125 characters, plain words, not starting with \"Image of\" or \"Picture of\") and a caption "
        "(one or two sentences, as a figure caption would say).";
    if (!subject.prompt.empty()) text += "\n\nThe image was generated from this prompt: " + subject.prompt;
    if (is_picked(subject.domain)) text += "\nField of study: " + subject.domain;
    if (is_picked(subject.style)) text += "\nArt style: " + subject.style;
    return text;
}

DescribedImage parse_description(const std::string& reply) {
    // With exceptions switched off, bad JSON gives a discarded value, which the next line turns
    // into the same EngineError as a reply that is no object.
    const json parsed = json::parse(reply, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) fail("the reply is not the JSON object asked for.");
    DescribedImage described;
    ImageDescription& description = described.description;
    description.alt_text = without_image_of(required_text(parsed, "alt_text"));
    description.caption = required_text(parsed, "caption");
    if (description.alt_text.empty()) fail("the reply's \"alt_text\" is empty.");
    // The cut comes after the opening was removed, so those words do not use up the limit.
    if (auto cut = cut_to(description.alt_text, kMaxAltTextCharacters)) {
        description.alt_text = std::move(*cut);
        described.cut.push_back("the alt text");
    }
    if (auto cut = cut_to(description.caption, kMaxCaptionCharacters)) {
        description.caption = std::move(*cut);
        described.cut.push_back("the caption");
    }
    return described;
}

DescribedImage describe_image(const GeminiModel& model, const DescribeSubject& subject,
                              const CancelFlagPtr& cancel) {
    // Encoded before the request, so an image that cannot be prepared costs no call to Gemini.
    const std::string jpeg = description_jpeg(subject.image);
    std::string reply;
    try {
        reply = model.generate_json(description_instruction(subject), jpeg, "image/jpeg", description_schema(), cancel);
    } catch (const GeminiError& e) {
        // Has to throw: going on would hand an empty reply to the parser.
        throw_gemini_failure(e, "describe the image");
    }
    return parse_description(reply);
}

}  // namespace zorblax
