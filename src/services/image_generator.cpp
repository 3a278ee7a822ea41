#include "services/image_generator.h"

#include "base/ascii.h"
#include "base/console_log.h"
#include "imageio/image.h"
#include "services/generation_parameters.h"
#include "services/dalle_source.h"
#include "services/pollinations_source.h"
#include "services/stable_diffusion_source.h"

namespace zorblax {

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
    catalogue_ = Catalogue::builtin();
}

ImageSource& ImageGenerator::source(ServiceId id) {
    return *sources_.at(id);
}

std::string ImageGenerator::get_random_prompt_from_gemini(const Pick& domain, const std::string& style,
                                                          bool positive_only, const CancelFlagPtr& cancel) {
    return prompt_writer_.random_prompt(domain, style, positive_only, cancel);
}

std::string ImageGenerator::enhance_prompt_with_gemini(const std::string& base_prompt, const Pick& domain,
                                                       const std::string& style, bool positive_only,
                                                       const CancelFlagPtr& cancel) {
    return prompt_writer_.enhance_prompt(base_prompt, domain, style, positive_only, cancel);
}

SavedImage ImageGenerator::generate_complete_image(const GenerationRequest& request) {
    throw_if_cancelled(request.cancel);
    const std::string key(service_key(request.service));
    log_line("FINAL PROMPT: " + request.prompt);
    log_line("SERVICE: " + ascii_upper(key));
    const auto registered = sources_.find(request.service);
    if (registered == sources_.end()) {
        log_line("Unknown service: " + key);
        throw NoImageError("unknown service", NoImageError::no_image_message(request.run));
    }
    ImageSource& chosen = *registered->second;
    try {
        const auto started = std::chrono::steady_clock::now();
        ServiceImage made = chosen.generate(request.prompt, request.cancel);
        const std::string filename = generate_timestamp_filename(request.run, request.file_format);
        const std::string file = made.address.empty() ? std::move(made.bytes) : saver_.fetch(made.address, request.cancel);

        SavedImage saved;
        saved.service = request.service;
        saved.model = std::move(made.model);
        saved.seed = made.seed;
        saved.revised_prompt = std::move(made.revised_prompt);
        saved.service_time =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        return saver_.save(file, filename, request, std::move(saved));
    } catch (const ImageSaveError& e) {
        throw chosen.save_failure(e);
    } catch (const NoImageError& e) {
        throw NoImageError(e.reason(), NoImageError::no_image_message(request.run));
    }
}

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
    request.file_format = image_format_for(file_format);
    request.run = image_type == run_kind_key(RunKind::Zorblax) ? RunKind::Zorblax : RunKind::Custom;
    try {
        return generate_complete_image(request).image;
    } catch (const NoImageError&) {
        return std::nullopt;
    }
}

std::optional<ServiceImage> ImageGenerator::generate_image_with_pollinations(const std::string& prompt,
                                                                             const std::string& model) {
    try {
        return static_cast<PollinationsSource&>(source(PollinationsSource::kId)).generate(prompt, model, {});
    } catch (const NoImageError&) {
        return std::nullopt;
    }
}

std::optional<ServiceImage> ImageGenerator::generate_image_with_dalle(const std::string& prompt) {
    try {
        return source(DalleSource::kId).generate(prompt, {});
    } catch (const NoImageError&) {
        return std::nullopt;
    }
}

QImage ImageGenerator::generate_image_with_huggingface(const std::string& prompt, const CancelFlagPtr& cancel) {
    ImageSource& stable_diffusion = source(StableDiffusionSource::kId);
    const ServiceImage made = stable_diffusion.generate(prompt, cancel);
    try {
        return decode_image(made.bytes);
    } catch (const ImageError& e) {
        throw stable_diffusion.save_failure(ImageSaveError(ImageSaveError::Step::Decode, e.what()));
    }
}

std::string ImageGenerator::generate_timestamp_filename(RunKind run, ImageFileFormat format) const {
    return saver_.timestamp_filename(run, format);
}

}  // namespace zorblax
