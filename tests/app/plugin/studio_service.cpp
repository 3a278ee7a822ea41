/*
 * Implements Studio as an image source with its own credential and hands both to the application
 * through one registration. check_key() turns the stored key into a ServiceStatus, and the
 * callbacks in credential() turn that status into the texts the user reads. generate() applies
 * rules() to the chosen options, posts them as JSON and returns the image with the model and seed
 * it used. Both ways to the service build their requests with studio_request(), so the address,
 * the bearer header and the timeout are set in one place.
 */
#include "studio_service.h"

#include "base/random_source.h"
#include "config/settings.h"
#include "credentials/key_hosts.h"
#include "net/http.h"

#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace zorblax::test {
namespace {

// Appends the path to the address as it is, so a path starts with its own slash. The method is
// left at its default for the key check; generate() sets POST itself.
HttpRequest studio_request(const ServiceSettings& settings, const std::string& path, const std::string& key) {
    HttpRequest request;
    request.url = settings.address(kStudioAddressSetting) + path;
    request.headers.emplace_back("Authorization", "Bearer " + key);
    request.timeout = 2s;
    return request;
}

// Reports a failure as an error text and a KeyProblem instead of throwing. The texts reach the
// user through locked_message, so the tests compare them word for word.
ServiceStatus check_key(const CheckContext& context) {
    ServiceStatus status;
    const std::string key = context.settings.key(kStudioKeySetting);
    if (key.empty()) {
        status.error = "STUDIO_API_KEY not set";
        status.problem = KeyProblem::Missing;
        return status;
    }
    // Must come before the request: an address the key may not be sent to is turned down while the
    // key is still unsent.
    if (std::string refusal = key_hosts_refusal(context.settings, kStudioKey); !refusal.empty()) {
        status.error = refusal;
        status.problem = KeyProblem::Other;
        return status;
    }
    try {
        // The empty handler adds nothing to a transport error, whereas generate() passes one that
        // throws an EngineError.
        const HttpResponse response = send_cancellable(studio_request(context.settings, "/v1/account", key),
                                                       context.cancel, [](const HttpError&) {});
        status.available = response.status == 200;
        status.model = status.available ? "studio-1" : "";
        // 200 gives None and leaves the error empty. 401 gives AuthenticationFailed with "Invalid
        // API key", and another status such as 500 gives Other with "Studio failed".
        status.problem = response.status == 401 ? KeyProblem::AuthenticationFailed
                         : status.available    ? KeyProblem::None
                                               : KeyProblem::Other;
        if (!status.available) status.error = response.status == 401 ? "Invalid API key" : "Studio failed";
    } catch (const std::exception& e) {
        status.error = e.what();
        status.problem = KeyProblem::Other;
    }
    return status;
}

}  // namespace

// The model's name is ignored, as the same limits hold whatever it is.
ServiceOptionRules StudioSource::rules(std::string_view) {
    ServiceOptionRules rules;
    rules.min_side = 256;
    rules.max_side = 2048;
    rules.multiple = 32;
    // Each side listed here keeps the rules above: 1024 is 32 x 32, 1536 is 48 x 32 and 864 is 27
    // x 32.
    rules.shape_sizes = {{ImageShape::Square, 1024, 1024},
                         {ImageShape::Landscape16x9, 1536, 864},
                         {ImageShape::Portrait9x16, 864, 1536}};
    rules.seed = true;
    rules.negative_prompt = true;
    rules.negative_prompt_limit = 40;
    rules.qualities = {"draft", "final"};
    return rules;
}

// The same name is written out in check_key() for the status, so a change here needs one there
// too.
std::string StudioSource::chosen_model(const ModelContext&) { return "studio-1"; }

CredentialEntry StudioSource::credential() {
    return {
        .id = kStudioKey,
        .setting = kStudioKeySetting,
        .check = check_key,
        .indicator =
            [](const ServiceStatus* status) {
                // The status is null as long as there is no check result, which shows as "Studio:
                // ?".
                return std::string("Studio: ") + (!status ? "?" : status->available ? "\u2713" : "\u2717");
            },
        .settings_title = "Studio (test images)",
        .settings_rows = {{"API key:", kStudioKeySetting}},
        .locked_message =
            [](const ServiceStatus* status) {
                // The parentheses are needed because + binds tighter than ?:. Without a status the
                // text ends in "not checked".
                return "Studio is not available: " + (status ? status->error : std::string("not checked"));
            },
        .without_heading = "Without Studio API:",
        .without_lines = {"Studio image generation is disabled"},
        .enable_heading = "Studio (test images):",
        .enable_lines = {"Add to .env file: STUDIO_API_KEY=your_key_here"},
        .new_settings = {{kStudioKeySetting, SettingKind::Key, "", true, "The Studio key"},
                         {kStudioAddressSetting, SettingKind::Address, "https://studio.invalid", false,
                          "Where Studio requests go", {kStudioKeySetting}}},
    };
}

ServiceImage StudioSource::generate(const std::string& prompt, const ImageOptions& options,
                                    const CancelFlagPtr& cancel) {
    const std::string model = chosen_model({context_.settings, context_.credentials});
    const RequestedSize size = requested_size(rules(model), options);
    // A seed is drawn from 1 to 10000 when the user gave none. It goes into the request and into
    // the returned image, so the record names the seed that was used. The cast gives both branches
    // the same type.
    const std::int64_t seed = options.seed ? std::int64_t{*options.seed} : context_.random.uniform_int(1, 10000);
    nlohmann::json body{{"prompt", prompt}, {"model", model}, {"width", size.width}, {"height", size.height},
                        {"seed", seed}};
    // An empty negative prompt or quality is left out of the body, so the service sees no such
    // field instead of an empty string.
    if (!options.negative_prompt.empty()) body["negative_prompt"] = options.negative_prompt;
    if (!options.quality.empty()) body["quality"] = options.quality;

    HttpRequest request = studio_request(context_.settings, "/v1/images", context_.settings.key(kStudioKeySetting));
    request.method = "POST";
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = body.dump();
    const HttpResponse response = send_cancellable(request, cancel, [](const HttpError& error) {
        throw EngineError(std::string("Studio Error: ") + error.what());
    });
    // A reply other than 200 is not taken for an image; a 500 becomes "Studio Error: 500".
    if (response.status != 200) throw EngineError("Studio Error: " + std::to_string(response.status));
    ServiceImage image;
    image.bytes = response.body;
    image.model = model;
    image.seed = seed;
    return image;
}

// Runs during static initialisation. The extern declaration in the header gives this const
// external linkage, without which the tests could not read it from their own files.
const bool kStudioRegistered = register_image_source(registration<StudioSource>());

}  // namespace zorblax::test
