/*
 * Makes one image per call with a Gemini image model and sorts its failures into errors the user
 * can act on. generate checks client and model, reduces the requested size to one of the ratios in
 * the shape table, and sends that ratio together with the quality, which sets the resolution. The
 * same table feeds rules and aspect_ratio, so the sizes offered and the ratios sent stay in step.
 * A GeminiError from the request ends in fail_gemini, which always throws.
 */
#include "services/gemini_image_source.h"

#include "credentials/api_configuration.h"
#include "services/failure.h"
#include "clients/gemini_client.h"
#include "services/retry_policy.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace zorblax {
namespace {

// Width and height serve for offering sizes and finding the nearest ratio; the request itself
// carries only the ratio string.
struct Shape {
    const char* ratio;
    int width;  ///< at 1K
    int height;
};

// The pixels Gemini's image models make at 1K for each ratio they take.
constexpr std::array kShapes = {
    Shape{"1:1", 1024, 1024}, Shape{"3:2", 1248, 832}, Shape{"2:3", 832, 1248},  Shape{"4:3", 1184, 864},
    Shape{"3:4", 864, 1184},  Shape{"16:9", 1344, 768}, Shape{"9:16", 768, 1344}, Shape{"21:9", 1536, 672},
};

/** Why the model made no image, in a few words for the user. */
std::string refusal_reason(const std::string& reason) {
    // Unknown reasons fall to the general sentence at the end; the caller prints the raw reason
    // beside it, so no detail is lost.
    if (reason == "IMAGE_SAFETY" || reason == "SAFETY") return "the image would break Google's safety rules";
    if (reason == "IMAGE_PROHIBITED_CONTENT" || reason == "PROHIBITED_CONTENT") {
        return "the image would show content Google prohibits";
    }
    if (reason == "IMAGE_RECITATION" || reason == "RECITATION") return "the image would copy existing work too closely";
    if (reason == "NO_IMAGE") return "the model made no image for this prompt";
    if (reason == "BLOCKLIST") return "the prompt holds a blocked term";
    return "the model stopped without an image";
}

/** The image's story data: what an edit of this image must send back. */
std::string service_data_of(const GeminiImage& image) {
    // No signature gives an empty string rather than an empty JSON object; a signature "abc" gives
    // {"thoughtSignature":"abc"}.
    if (image.thought_signature.empty()) return {};
    return nlohmann::json{{"thoughtSignature", image.thought_signature}}.dump();
}

[[noreturn]] void fail_gemini(const GeminiError& e, const std::string& model) {
    const std::string error = e.what();
    // Tested before the kind, so a broken connection is marked as a network failure and gets the
    // advice to try again.
    if (e.network_failure()) {
        const std::string message =
            "Gemini Image Timeout: The service took too long or connection failed. This is often a temporary "
            "issue\u2014please try pressing 'Generate Image' again.";
        fail_network("Gemini Image Error: " + error, message);
    }
    // Built once and moved into whichever fail call is reached; since each of those throws, it is
    // never used after the move. The refusal and no-image branches leave it out.
    ServiceReply reply(e.http_status(), e.reply_headers(), e.reply_body());
    switch (e.kind()) {
        case GeminiError::Kind::PromptBlocked:
        case GeminiError::Kind::GenerationStopped:
            fail("Gemini Image refused the prompt (" + e.finish_reason() + "): " + refusal_reason(e.finish_reason()) +
                     ". Change the prompt and try again.");
        case GeminiError::Kind::NoImage: throw NoImageError(error);
        case GeminiError::Kind::ResourceExhausted:
            if (no_quota_at_all(e.reply_body())) {
                // No wait mends it, so it goes without the reply: never tried again.
                fail("Gemini Image Error: this Gemini key has no quota for image models (free keys get none). "
                     "Set up billing for the key's project on " +
                         std::string(GeminiImageSource::kBillingPage) + " to make images with " + model + ".",
                     EngineError::Reason::Quota);
            }
            fail("Gemini Image Error: " + error, std::move(reply), EngineError::Reason::Quota);
        case GeminiError::Kind::PermissionDenied:
            fail("Gemini Image Error: " + error, std::move(reply), EngineError::Reason::Authentication);
        case GeminiError::Kind::InvalidArgument:
            // An invalid argument covers bad keys as well as bad requests; a reason such as
            // "API_KEY_INVALID" is what marks it as a key problem.
            fail("Gemini Image Error: " + error, std::move(reply),
                 e.reason().starts_with("API_KEY") ? EngineError::Reason::Authentication : EngineError::Reason::Other);
        default: break;
    }
    // Only kinds not handled in the switch get this far, so a 404 with one of the kinds above
    // keeps that kind's message.
    if (e.http_status() == 404) {
        fail("Gemini Image Error: " + error + "\n\nChoose an image model this key offers in GEMINI_IMAGE_MODEL "
             "(Edit > Settings).",
             std::move(reply));
    }
    // Status 0 stands for no HTTP answer, so the last call attaches no reply.
    if (e.http_status() != 0) fail("Gemini Image Error: " + error, std::move(reply));
    fail("Gemini Image Error: " + error);
}

}  // namespace

ServiceOptionRules GeminiImageSource::rules(std::string_view) {
    ServiceOptionRules rules;
    // These are the 1K pixel sizes for every quality; picking "2K" changes image_size in the
    // request, not this list.
    for (const Shape& shape : kShapes) rules.fixed_sizes.emplace_back(shape.width, shape.height);
    rules.qualities = {"1K", "2K", "4K"};
    return rules;
}

std::string GeminiImageSource::chosen_model(const ModelContext& context) {
    return context.credentials.gemini_image_model();
}

// Logarithms make wide and tall shapes count alike: 3:2 and 2:3 are equally far from 1:1. A size
// of 1000x800 has log 0.223; 4:3 (1184x864, log 0.315) is 0.092 away and 1:1 is 0.223 away, so
// "4:3" is returned. A height of 0 gives "1:1".
std::string GeminiImageSource::aspect_ratio(int width, int height) {
    // The listed ratio nearest to the size's: any size of the rules is one exactly.
    const double wanted = height > 0 ? std::log(double(width) / height) : 0.0;
    // Compares with the table's pixels, not the named ratio, because 1184x864 is about 1.370
    // rather than 1.333. On a tie the earlier row wins.
    const auto nearest = std::min_element(kShapes.begin(), kShapes.end(), [wanted](const Shape& a, const Shape& b) {
        return std::abs(std::log(double(a.width) / a.height) - wanted) <
               std::abs(std::log(double(b.width) / b.height) - wanted);
    });
    return nearest->ratio;
}

ServiceImage GeminiImageSource::generate(const std::string& prompt, const ImageOptions& options,
                                         const CancelFlagPtr& cancel) {
    const std::shared_ptr<GeminiClient> client = context_.credentials.gemini_client();
    if (!client) fail("Gemini Image Error: GEMINI_API_KEY is missing or invalid.", EngineError::Reason::Authentication);
    const std::string model = context_.credentials.gemini_image_model();
    if (model.empty()) {
        fail("Gemini Image Error: the Gemini key's model list has no image model. Set GEMINI_IMAGE_MODEL "
             "(Edit > Settings) to an image model the key can use.");
    }
    log_line("MODEL: " + model);
    const RequestedSize size = requested_size(rules(model), options);
    if (!size.note.empty()) log_line("Size: " + size.note);
    GeminiImageConfig config;
    // A size of 1248x832 with quality "2K" goes out as ratio "3:2" and image size "2K"; the pixel
    // numbers are not sent.
    config.aspect_ratio = aspect_ratio(size.width, size.height);
    config.image_size = options.quality;
    try {
        const GeminiImage image = client->model(model)->generate_image(prompt, config, cancel);
        ServiceImage made;
        made.bytes = image.bytes;
        made.model = model;
        made.service_data = service_data_of(image);
        return made;
    } catch (const GeminiError& e) {
        // Needs no return after it, as fail_gemini is [[noreturn]]. Exceptions other than
        // GeminiError leave generate untouched.
        fail_gemini(e, model);
    }
}

}  // namespace zorblax
