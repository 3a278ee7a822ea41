/*
 * Runs an image request from prompt to saved file, and offers the prompt writer and single
 * services through the same object. A request finds its source by service id, waits its turn under
 * that service's limits, makes and downloads the images there, and then saves them one by one,
 * handing each to the caller's callback. Sources, saver and prompt writer are set up once in the
 * constructor and share its settings, random source and credentials. Saving errors are reworded by
 * the source that made the image, and a missing image gets the message for the request's image
 * type.
 */
#include "services/image_generator.h"

#include "base/ascii.h"
#include "base/console_log.h"
#include "imageio/image.h"
#include "services/generation_parameters.h"
#include "services/dalle_source.h"
#include "services/pollinations_source.h"
#include "services/service_call.h"
#include "services/stable_diffusion_source.h"

#include <algorithm>
#include <optional>

namespace zorblax {

// The later initialisers read options_, not the parameter, which has been moved from. `random`
// must not be null, since it is dereferenced here.
ImageGenerator::ImageGenerator(EngineOptions options)
    : options_(std::move(options)),
      api_config_(options_.settings),
      sources_(make_image_sources(SourceContext{options_.settings, *options_.random, api_config_})),
      saver_(ImageSaver::Options{options_.output_dir, options_.clock, options_.settings.download_timeout}),
      prompt_writer_(api_config_, catalogue_, *options_.random) {
    saver_.set_metadata_writer(write_generation_parameters);
    initialize_styles_and_domains();
}

void ImageGenerator::initialize_styles_and_domains() {
    // Assigned in place: prompt_writer_ holds a reference to catalogue_ and so sees the built-in
    // content.
    catalogue_ = Catalogue::builtin();
}

// For ids known to be registered: at() throws std::out_of_range for others. The request path uses
// find() to give its own error.
ImageSource& ImageGenerator::source(ServiceId id) {
    return *sources_.at(id);
}

ResolvedSelection ImageGenerator::process_domain_and_style(const std::string& domain, const std::string& style) const {
    return resolve_selection(catalogue_, random(), domain, style);
}

void ImageGenerator::log_generation_params(const ResolvedSelection& params, const std::string& prefix) const {
    // The namespace is needed; the bare name would find this method and call itself without end.
    zorblax::log_generation_params(params, prefix);
}

std::string ImageGenerator::get_random_prompt_from_gemini(const std::string& domain, const std::string& style,
                                                          bool positive_only, const CancelFlagPtr& cancel) {
    return prompt_writer_.random_prompt(domain, style, positive_only, cancel);
}

std::string ImageGenerator::enhance_prompt_with_gemini(const std::string& base_prompt, const std::string& domain,
                                                       const std::string& style, bool positive_only,
                                                       const CancelFlagPtr& cancel) {
    return prompt_writer_.enhance_prompt(base_prompt, domain, style, positive_only, cancel);
}

// The dereference holds because a normal return means at least one image was saved and handed
// over; an empty reply or a failed save throws before it.
SavedImage ImageGenerator::generate_complete_image(const GenerationRequest& request) {
    std::optional<SavedImage> first;
    generate_complete_images(request, 1, [&first](SavedImage saved, int) { first = std::move(saved); });
    return std::move(*first);
}

// At least 1, also for an unregistered service, so a caller can divide a click by it.
int ImageGenerator::images_per_request(const GenerationRequest& request) {
    const auto registered = sources_.find(request.service);
    return registered == sources_.end() ? 1 : std::max(1, registered->second->images_per_request(request.options));
}

// Returns how many images were saved, which can be fewer than wanted. `on_saved` runs before the
// next image is saved, with offsets from 0, so if the second save fails the caller already has the
// first.
int ImageGenerator::generate_complete_images(const GenerationRequest& request, int wanted,
                                             const std::function<void(SavedImage saved, int offset)>& on_saved) {
    throw_if_cancelled(request.cancel);
    const std::string key(service_key(request.service));
    // Logged before the lookup, so an unknown service leaves these lines too.
    log_line("FINAL PROMPT: " + request.prompt);
    log_line("SERVICE: " + ascii_upper(key));
    const auto registered = sources_.find(request.service);
    if (registered == sources_.end()) {
        log_line("Unknown service: " + key);
        throw NoImageError("unknown service", NoImageError::no_image_message(request.image_type));
    }
    ImageSource& chosen = *registered->second;
    // The inner max keeps the upper bound from dropping below the lower one, which std::clamp does
    // not allow. Wanting 5 from a source that makes 4 gives 4; a source that answers 0 still gives
    // 1.
    wanted = std::clamp(wanted, 1, std::max(1, chosen.images_per_request(request.options)));
    try {
        ServiceCall call;
        call.service = request.service;
        call.limits = service_limits(options_.settings, request.service);
        call.priority = request.priority;
        call.cancel = request.cancel;
        call.report = request.on_wait;
        call.first_back_off = options_.settings.first_back_off;
        call.longest_wait = options_.settings.longest_service_wait;
        std::vector<ServiceImage> made;
        std::vector<std::string> files;
        std::chrono::steady_clock::time_point started;
        // The downloads stay inside: for the service, the request ends when its images are in.
        call_within_limits(*options_.gate, call, [&] {
            // The clock starts inside the call, so time spent waiting for a turn is not counted as
            // service time.
            started = std::chrono::steady_clock::now();
            // Should the call run again, files left from the attempt before would no longer line
            // up with the images in `made`.
            files.clear();
            made = wanted == 1 ? std::vector<ServiceImage>{chosen.generate(request.prompt, request.options, request.cancel)}
                               : chosen.generate_several(request.prompt, request.options, wanted, request.cancel);
            // The message set here is replaced in the handler below; the reason is kept.
            if (made.empty()) throw NoImageError("the reply contains no image");
            // Surplus images go before the loop, so they are not downloaded.
            if (static_cast<int>(made.size()) > wanted) made.resize(static_cast<std::size_t>(wanted));
            for (ServiceImage& image : made) {
                // One entry for each image, in the same order: the save loop pairs files[i] with
                // made[i].
                files.push_back(image.address.empty() ? std::move(image.bytes)
                                                      : saver_.fetch(image.address, request.cancel));
            }
        });
        // One figure for the whole request, downloads included; each image saved from it carries
        // the same time.
        const auto service_time =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        for (std::size_t i = 0; i < made.size(); ++i) {
            // Each image of a request for several keeps its own place in the click.
            GenerationRequest one = request;
            // A request that starts at place 3 and makes two images numbers them 3 and 4. A click
            // of one stays at 0.
            if (request.batch_index > 0) one.batch_index = request.batch_index + static_cast<int>(i);
            const std::string filename = generate_timestamp_filename(one.image_type, one.file_format);
            SavedImage saved;
            saved.service = one.service;
            saved.model = std::move(made[i].model);
            saved.seed = made[i].seed;
            saved.revised_prompt = std::move(made[i].revised_prompt);
            saved.service_data = std::move(made[i].service_data);
            saved.service_time = service_time;
            on_saved(saver_.save(files[i], filename, one, std::move(saved)), static_cast<int>(i));
        }
        return static_cast<int>(made.size());
    } catch (const ImageSaveError& e) {
        // The source words the failure. A failed write keeps that wording but carries NotWritten,
        // so callers can tell it from the other steps.
        EngineError failure = chosen.save_failure(e);
        if (e.step() == ImageSaveError::Step::Write) throw EngineError(failure.what(), EngineError::Reason::NotWritten);
        throw failure;
    } catch (const NoImageError& e) {
        // Sources may throw this with the default message for "custom"; it is built again for the
        // request's image type, with the reason unchanged.
        throw NoImageError(e.reason(), NoImageError::no_image_message(request.image_type));
    }
}

// Takes the service as text and returns just the picture, though the file is saved as well. No
// image and an unknown service both give nullopt; other errors still reach the caller.
std::optional<QImage> ImageGenerator::generate_complete_image(const std::string& basic_prompt,
                                                              const std::string& image_type,
                                                              const std::string& service,
                                                              const std::string& file_format) {
    const std::optional<ServiceId> id = service_from_key(service);
    if (!id) {
        log_line("FINAL PROMPT: " + basic_prompt);
        log_line("SERVICE: " + ascii_upper(service));
        log_line("Unknown service: " + service);
        return std::nullopt;
    }
    GenerationRequest request;
    request.prompt = basic_prompt;
    request.service = *id;
    request.file_format = file_format;
    request.image_type = image_type;
    try {
        return generate_complete_image(request).image;
    } catch (const NoImageError&) {
        return std::nullopt;
    }
}

std::optional<ServiceImage> ImageGenerator::generate_image_with_pollinations(const std::string& prompt,
                                                                             const std::string& model) {
    try {
        // The cast is unchecked, so the source registered under this id must be a
        // PollinationsSource. It is needed for the overload that takes a model.
        return static_cast<PollinationsSource&>(source(PollinationsSource::kId)).generate(prompt, model, {}, {});
    } catch (const NoImageError&) {
        return std::nullopt;
    }
}

// Goes straight to the source: the call does not pass through the gate here, and no file is saved.
std::optional<ServiceImage> ImageGenerator::generate_image_with_dalle(const std::string& prompt) {
    try {
        return source(DalleSource::kId).generate(prompt, {}, {});
    } catch (const NoImageError&) {
        return std::nullopt;
    }
}

QImage ImageGenerator::generate_image_with_huggingface(const std::string& prompt, const CancelFlagPtr& cancel) {
    ImageSource& stable_diffusion = source(StableDiffusionSource::kId);
    const ServiceImage made = stable_diffusion.generate(prompt, {}, cancel);
    try {
        return decode_image(made.bytes);
    } catch (const ImageError& e) {
        // Presented as a decoding failure of the saver, so the source words it as it would in a
        // full run. Unlike the two methods above, a NoImageError is not caught here.
        throw stable_diffusion.save_failure(ImageSaveError(ImageSaveError::Step::Decode, e.what()));
    }
}

std::string ImageGenerator::generate_timestamp_filename(const std::string& image_type,
                                                        const std::string& file_format) const {
    return saver_.timestamp_filename(image_type, file_format);
}

std::optional<HttpResponse> ImageGenerator::handle_image_response(const HttpResponse& response,
                                                                  const std::string& content_type) {
    // Qualified for the same reason as the logging call above: it must reach the free function,
    // not this method.
    return zorblax::handle_image_response(response, content_type);
}

}  // namespace zorblax
