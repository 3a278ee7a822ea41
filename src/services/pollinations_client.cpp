/*
 * Asks Pollinations for an image and returns the address where it can be fetched, leaving the
 * download to the caller. Timeouts, other transport failures and 4xx or 5xx replies are logged and
 * thrown as EngineError, while a reply of the wrong content type gives an empty optional.
 */
#include "services/image_generator.h"

#include "platform/console_log.h"
#include "platform/engine_error.h"

namespace zorblax {
namespace {

[[noreturn]] void fail(const std::string& message) {
    log_line(message);
    throw EngineError(message);
}

}  // namespace

std::optional<std::string> ImageGenerator::generate_image_with_pollinations(const std::string& prompt,
                                                                            const std::string& model) {
    // Every reserved byte is encoded, "/" included, so prompt text can never add
    // path segments to the request.
    HttpRequest request;
    request.url = options_.settings.pollinations_base_url + "/prompt/" + percent_encode(prompt);
    const int seed = options_.random->uniform_int(1, 10000);
    request.query = {{"model", model}, {"width", "1024"}, {"height", "1024"}, {"seed", std::to_string(seed)}};
    request.timeout = options_.settings.pollinations_timeout;
    // The address is all that is wanted here, so the picture's bytes are not asked for.
    request.headers_only = true;

    HttpResponse response;
    try {
        response = http_send(request);
    } catch (const HttpError& e) {
        if (e.kind() == HttpError::Kind::Timeout) {
            fail("Pollinations Timeout: The service took too long to respond. This is often "
                 "temporary\u2014please try pressing 'Generate Image' again.");
        }
        log_line(std::string("Error generating image with Pollinations: ") + e.what());
        throw EngineError(std::string("Pollinations error: ") + e.what());
    }

    // 429 has to be tested before the general 4xx branch, which would otherwise report it as a
    // plain HTTP error.
    if (response.status == 429) {
        fail("Pollinations Rate Limit: Too many requests. Please wait a moment and try again.");
    }
    if (response.status >= 500 && response.status <= 599) {
        fail("Pollinations Server Error: The service is experiencing issues. Please try again later.");
    }
    if (response.status >= 400 && response.status <= 499) {
        fail("Pollinations HTTP Error: " + std::to_string(response.status) + " - " + response.reason);
    }
    if (!_handle_image_response(response)) return std::nullopt;
    // request.url holds no model, size or seed, as these travel in query, so the address comes
    // from the response.
    return response.final_url;
}

}  // namespace zorblax
