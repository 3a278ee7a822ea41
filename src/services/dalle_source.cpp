/*
 * Asks OpenAI's image endpoint for pictures and turns failures into EngineError, while
 * cancellation and NoImageError pass through unchanged. Both entry points share one path: generate
 * is generate_several with a single image wanted. That path reads client and model from the
 * credentials, fits the options to the model's rules, sends one request and converts the reply's
 * entries into addresses or decoded bytes. The request and the conversion share one chain of catch
 * clauses, so the helpers above it can throw a plain std::runtime_error.
 */
#include "services/dalle_source.h"

#include "credentials/api_configuration.h"
#include "base/ascii.h"
#include "clients/openai_client.h"
#include "services/failure.h"
#include "services/option_rules.h"

#include <QByteArray>

#include <algorithm>

namespace zorblax {
namespace {

bool is_web_address(const std::string& address) {
    const std::string lowered = ascii_lower(address);
    return lowered.starts_with("http://") || lowered.starts_with("https://");
}

std::string decode_base64(const std::string& base64) {
    // Decoding aborts at an illegal character; Qt's default would skip it and hand back garbled
    // image bytes. Input that decodes to nothing is refused as well.
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(base64),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) throw std::runtime_error("the inline image is not valid base64");
    return decoded.decoded.toStdString();
}

}  // namespace

ServiceOptionRules DalleSource::rules(std::string_view model) {
    ServiceOptionRules rules;
    // Matched by prefix, so "gpt-image-1" lands here; every other name, even an empty one, gets
    // the second set.
    if (model.starts_with("gpt-image")) {
        rules.fixed_sizes = {{1024, 1024}, {1536, 1024}, {1024, 1536}};
        rules.automatic_size = true;
        rules.qualities = {"auto", "low", "medium", "high"};
        rules.transparent = true;
        rules.images_per_request = 10;
    } else {
        rules.fixed_sizes = {{1024, 1024}, {1792, 1024}, {1024, 1792}};
        rules.qualities = {"standard", "hd"};
        rules.no_transparent = "Only OpenAI's gpt-image models offer this.";
    }
    return rules;
}

std::string DalleSource::chosen_model(const ModelContext& context) { return context.credentials.openai_image_model(); }

ServiceImage DalleSource::generate(const std::string& prompt, const ImageOptions& options,
                                   const CancelFlagPtr& cancel) {
    // front() needs a non-empty vector, which holds because generate_several throws rather than
    // return no images.
    return generate_several(prompt, options, 1, cancel).front();
}

int DalleSource::images_per_request(const ImageOptions&) const {
    return rules(context_.credentials.openai_image_model()).images_per_request;
}

std::vector<ServiceImage> DalleSource::generate_several(const std::string& prompt, const ImageOptions& options,
                                                        int wanted, const CancelFlagPtr& cancel) {
    const std::shared_ptr<OpenAIClient> client = context_.credentials.openai_client();
    if (!client) throw EngineError("DALL-E Error: OPENAI_API_KEY is missing or client failed to initialize.");

    const std::string model = context_.credentials.openai_image_model();
    log_line("MODEL: " + model);
    const ServiceOptionRules rules = DalleSource::rules(model);
    // The caller may get fewer images than it wanted: with a gpt-image model 14 becomes 10, and 0
    // becomes 1.
    const int n = std::clamp(wanted, 1, rules.images_per_request);
    // Newer image models refuse the "standard" quality that DALL-E models take.
    std::optional<std::string> quality = model.starts_with("dall-e") ? std::optional<std::string>("standard") : std::nullopt;
    // An explicit choice replaces the default. Without one, a model whose name does not start with
    // "dall-e" is sent no quality at all.
    if (!options.quality.empty()) quality = options.quality;
    const RequestedSize size = requested_size(rules, options);
    if (!size.note.empty()) log_line("Size: " + size.note);
    // Transparency asked of a model whose rules lack it is no error: the request just goes out
    // without a background.
    const std::optional<std::string> background =
        options.transparent && rules.transparent ? std::optional<std::string>("transparent") : std::nullopt;
    try {
        const std::vector<GeneratedImage> entries =
            client->generate_image(model, prompt, size.text(), quality, n, cancel, background);
        if (entries.empty()) throw std::runtime_error("the reply contains no image");
        std::vector<ServiceImage> images;
        for (const GeneratedImage& entry : entries) {
            if (static_cast<int>(images.size()) == n) break;  // more than asked for: the rest is not kept
            ServiceImage image;
            image.model = model;
            image.revised_prompt = entry.revised_prompt.value_or("");
            if (entry.url) {
                // The address wins when an entry carries both forms. A bad address fails the whole
                // call, including images already collected, whereas an entry with neither form is
                // merely skipped.
                if (!is_web_address(*entry.url)) throw std::runtime_error("the image address is not a web address");
                image.address = *entry.url;
            } else if (entry.b64_json) {
                // Models that do not offer addresses send the image itself.
                image.bytes = decode_base64(*entry.b64_json);
            } else {
                // An entry without an image is passed over while others bring one.
                continue;
            }
            images.push_back(std::move(image));
        }
        // Reached with nothing collected only if every entry lacked both forms; an empty reply was
        // already refused above.
        if (images.empty()) throw NoImageError("the first image entry has neither an address nor image data");
        return images;
    } catch (const OperationCancelled&) {
        throw;
    } catch (const NoImageError&) {
        throw;
    } catch (const OpenAIError& e) {
        const std::string error = e.what();
        if (e.kind() == OpenAIError::Kind::Timeout || e.kind() == OpenAIError::Kind::Connection) {
            const std::string message =
                "DALL-E Timeout: The service took too long or connection failed. This is often a temporary "
                "issue\u2014please try pressing 'Generate Image' again.";
            fail_network(message, message);
        }
        if (e.is_api_error()) {
            // The fallback keeps at least the HTTP status when the error carries no reply, so the
            // EngineError has one either way.
            ServiceReply reply = e.reply().value_or(ServiceReply(e.http_status(), {}, {}));
            if (error.find("billing_hard_limit_reached") != std::string::npos ||
                error.find("insufficient_quota") != std::string::npos) {
                fail("DALL-E Billing Error: Your account has reached its billing limit or has insufficient credits.\n\n"
                     "Please check your OpenAI billing settings at: https://platform.openai.com/account/billing",
                     std::move(reply));
            }
            fail("DALL-E API Error: " + error, std::move(reply));
        }
        // Two strings pick the overload that logs the first and throws the second, so console and
        // user see different wording.
        fail("Error generating image with DALL-E: " + error, "Unknown DALL-E error: " + error);
    } catch (const std::exception& e) {
        fail(std::string("Error generating image with DALL-E: ") + e.what(),
             std::string("Unknown DALL-E error: ") + e.what());
    }
}

}  // namespace zorblax
