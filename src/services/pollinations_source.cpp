/*
 * Sends a prompt to Pollinations as one GET request and turns the reply into an image or a
 * specific failure. Whether a key is set decides the path: without one, only the headers are
 * fetched and the final address is the result; with one, the key goes in a header and the body is
 * the result. The limits and their note depend on whether use is anonymous. Size and seed are
 * settled before sending, and the reply is checked first by status, then by content type.
 */
#include "services/pollinations_source.h"

#include "base/console_log.h"
#include "base/random_source.h"
#include "config/settings.h"
#include "credentials/credential_registry.h"
#include "net/key_transport.h"
#include "services/failure.h"
#include "services/option_rules.h"

namespace zorblax {
namespace {

std::string unexpected_type_line(const HttpResponse& response) {
    const auto actual = response.header("Content-Type");
    return "Unexpected response type: " + actual.value_or("None");
}

}  // namespace

// fixed_sizes stays empty, which is what makes custom_size() true, and the multiple stays 1, so
// any whole side in the range is accepted. With no shape list either, named shapes use the common
// sizes near a million pixels. The model makes no difference here.
ServiceOptionRules PollinationsSource::rules(std::string_view) {
    ServiceOptionRules rules;
    rules.min_side = 64;
    rules.max_side = 2048;
    rules.seed = true;
    rules.negative_prompt = true;
    rules.negative_prompt_limit = 1000;
    return rules;
}

std::string PollinationsSource::chosen_model(const ModelContext&) { return "flux"; }

ServiceLimits PollinationsSource::limits(const ServiceSettings& settings) {
    if (pollinations_anonymous(settings)) return ServiceLimits{1, settings.pollinations_spacing};
    return ServiceLimits{settings.number("ZORBLAX_REQUESTS_PER_SERVICE"), std::chrono::milliseconds(0)};
}

std::string PollinationsSource::limits_note(const ServiceSettings& settings) {
    // Tests the same condition as limits(), so the note shows exactly when the anonymous limits
    // are in force.
    if (!pollinations_anonymous(settings)) return {};
    return credential_setting(KeyedService::Pollinations) +
           " is not set: Pollinations' anonymous limits apply (one image at a time, about 45 s apart). "
           "A key can be set in Settings.";
}

ServiceImage PollinationsSource::generate(const std::string& prompt, const ImageOptions& options,
                                          const CancelFlagPtr& cancel) {
    return generate(prompt, chosen_model({context_.settings, context_.credentials}), options, cancel);
}

ServiceImage PollinationsSource::generate(const std::string& prompt, const std::string& model,
                                          const ImageOptions& options, const CancelFlagPtr& cancel) {
    // Every reserved byte is encoded, "/" included, so prompt text can never add
    // path segments to the request; a prompt of "." or ".." stays text too.
    HttpRequest request;
    request.url = context_.settings.address("POLLINATIONS_BASE_URL") + "/prompt/" + percent_encode_path_segment(prompt);
    // The seed is fixed here, even when the user gave none, so that the same number can go both
    // into the query and into the result. A given seed of 0 is kept, since the test is for
    // presence, not value.
    const std::int64_t seed = options.seed ? std::int64_t{*options.seed} : context_.random.uniform_int(1, 10000);
    const RequestedSize size = requested_size(rules(model), options);
    request.query = {{"model", model},
                     {"width", std::to_string(size.width)},
                     {"height", std::to_string(size.height)},
                     {"seed", std::to_string(seed)}};
    if (!options.negative_prompt.empty()) request.query.emplace_back("negative_prompt", options.negative_prompt);
    request.timeout = context_.settings.pollinations_timeout;
    // With a key the one request brings the image, so no second, anonymous one is
    // made; the key goes in a header, never in the address.
    const std::string key = context_.settings.value(credential_setting(KeyedService::Pollinations));
    if (!key.empty()) {
        // The address is checked before the key is attached. This relies on fail() not returning;
        // otherwise a refused request would go on to carry the key.
        if (std::string refusal = key_transport_refusal(request.url); !refusal.empty()) {
            fail("Pollinations Error: " + refusal);
        }
        request.headers.emplace_back("Authorization", "Bearer " + key);
    }
    // Without a key the body is not needed, because the result is the address; with a key the body
    // is the image and must be read.
    request.headers_only = key.empty();

    const HttpResponse response = send_cancellable(std::move(request), cancel, [](const HttpError& e) {
        // Time-outs are tested first to get their own text. They and connection errors go through
        // fail_network(), and other transport errors through fail(), which keeps the two groups
        // apart for the caller.
        if (e.kind() == HttpError::Kind::Timeout) {
            const std::string message =
                "Pollinations Timeout: The service took too long to respond. This is often "
                "temporary\u2014please try pressing 'Generate Image' again.";
            fail_network(message, message);
        }
        const std::string console_line = std::string("Error generating image with Pollinations: ") + e.what();
        const std::string message = std::string("Pollinations error: ") + e.what();
        if (e.kind() == HttpError::Kind::Connection) fail_network(console_line, message);
        fail(console_line, message);
    });

    if (response.status >= 400) {
        // The status, headers and body travel with the failure, since a wait the service asks for
        // may be in the headers or the body. Only one branch below runs, so the reply is moved at
        // most once.
        ServiceReply reply(response.status, response.headers, response.body);
        if (response.status == 429) {
            fail("Pollinations Rate Limit: Too many requests. Please wait a moment and try again.", std::move(reply));
        }
        if (response.status >= 500 && response.status <= 599) {
            fail("Pollinations Server Error: The service is experiencing issues. Please try again later.",
                 std::move(reply));
        }
        // Must stand before the general 4xx branch, which would otherwise take 414 and lose the
        // advice to shorten the prompt.
        if (response.status == 414) {
            // The prompt travels in the address, and the service limits its length.
            fail("Pollinations Error: The prompt is too long for Pollinations. Please shorten it and try again.",
                 std::move(reply));
        }
        if (response.status <= 499) {
            fail("Pollinations HTTP Error: " + std::to_string(response.status) + " - " + response.reason,
                 std::move(reply));
        }
    }
    // A status below 400 does not prove there is an image: a text/html page with status 200 ends
    // here. The helper has already logged the same line that the exception carries.
    if (!handle_image_response(response)) throw NoImageError(unexpected_type_line(response));

    ServiceImage image;
    // Exactly one of address and bytes is set, matching what the request above asked for:
    // response.final_url without a key, the body with one.
    if (key.empty()) image.address = response.final_url;
    else image.bytes = response.body;
    image.model = model;
    image.seed = seed;
    return image;
}

std::optional<HttpResponse> handle_image_response(const HttpResponse& response, const std::string& content_type) {
    // Comparing only the start accepts any subtype, such as "image/png", and trailing parameters.
    // A missing header is read as "", which fails the default prefix.
    if (response.header("Content-Type").value_or("").starts_with(content_type)) return response;
    log_line(unexpected_type_line(response));
    return std::nullopt;
}

}  // namespace zorblax
