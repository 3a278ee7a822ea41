/*
 * Requests one image from OpenAI and returns it as a single address string, whether the service
 * sent a web address or the picture itself as base64. The reply is checked before use, and only
 * its first entry counts. Errors raised during the request or these checks are logged, then leave
 * as EngineError with a wording that depends on their cause.
 */
#include "services/image_generator.h"

#include "platform/console_log.h"
#include "platform/engine_error.h"
#include "platform/openai_client.h"

#include <QByteArray>

#include <algorithm>
#include <cctype>

namespace zorblax {
namespace {

[[noreturn]] void fail(const std::string& message) {
    log_line(message);
    throw EngineError(message);
}

bool is_web_address(std::string address) {
    std::transform(address.begin(), address.end(), address.begin(), [](unsigned char c) { return std::tolower(c); });
    return address.starts_with("http://") || address.starts_with("https://");
}

/** An image sent inline, as an address the download step reads without a request. */
std::string data_address(const std::string& base64) {
    // Decoding serves only as a check; the text is passed on as received. Without the abort option
    // Qt skips illegal characters instead of failing, and an empty string decodes without error,
    // hence the second test.
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(base64),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) throw std::runtime_error("the inline image is not valid base64");
    return "data:;base64," + base64;
}

}  // namespace

std::optional<std::string> ImageGenerator::generate_image_with_dalle(const std::string& prompt) {
    const std::shared_ptr<OpenAIClient> client = openai_client();
    if (!client) throw EngineError("DALL-E Error: OPENAI_API_KEY is missing or client failed to initialize.");

    const std::string model = api_config_.openai_image_model();
    log_line("MODEL: " + model);
    // Newer image models refuse the "standard" quality that DALL-E models take.
    const std::optional<std::string> quality =
        model.starts_with("dall-e") ? std::optional<std::string>("standard") : std::nullopt;
    // The reply checks inside this block throw runtime errors, which the last handler turns into
    // "Unknown DALL-E error: ..." for the caller.
    try {
        const std::vector<GeneratedImage> images = client->generate_image(model, prompt, "1024x1024", quality, 1);
        if (images.empty()) throw std::runtime_error("the reply contains no image");
        const GeneratedImage& first = images.front();
        if (first.url) {
            if (!is_web_address(*first.url)) throw std::runtime_error("the image address is not a web address");
            return first.url;
        }
        // Models that do not offer addresses send the image itself.
        if (first.b64_json) return data_address(*first.b64_json);
        // An entry with neither form is no error here: the caller gets an empty optional and must
        // test for it.
        return std::nullopt;
    } catch (const OpenAIError& e) {
        const std::string error = e.what();
        if (e.kind() == OpenAIError::Kind::Timeout || e.kind() == OpenAIError::Kind::Connection) {
            fail("DALL-E Timeout: The service took too long or connection failed. This is often a temporary "
                 "issue\u2014please try pressing 'Generate Image' again.");
        }
        if (e.is_api_error()) {
            if (error.find("billing_hard_limit_reached") != std::string::npos ||
                error.find("insufficient_quota") != std::string::npos) {
                fail("DALL-E Billing Error: Your account has reached its billing limit or has insufficient credits.\n\n"
                     "Please check your OpenAI billing settings at: https://platform.openai.com/account/billing");
            }
            fail("DALL-E API Error: " + error);
        }
        log_line("Error generating image with DALL-E: " + error);
        throw EngineError("Unknown DALL-E error: " + error);
    } catch (const std::exception& e) {
        log_line(std::string("Error generating image with DALL-E: ") + e.what());
        throw EngineError(std::string("Unknown DALL-E error: ") + e.what());
    }
}

}  // namespace zorblax
