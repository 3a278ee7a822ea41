#pragma once

#include "catalogue/catalogue.h"
#include "catalogue/selection.h"
#include "credentials/api_configuration.h"
#include "base/cancel_flag.h"
#include "base/clock.h"
#include "net/http.h"
#include "base/random_source.h"
#include "config/settings.h"
#include "services/gemini_prompt_writer.h"
#include "services/generation.h"
#include "services/image_saver.h"
#include "services/image_source.h"
#include "services/image_sources.h"
#include "services/service_gate.h"

#include <QImage>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zorblax {

/** What the engine takes from outside: service settings, the random source, the
 *  clock and the folder for auto-saved images. */
struct EngineOptions {
    ServiceSettings settings = ServiceSettings::from_environment();
    std::shared_ptr<RandomSource> random = std::make_shared<RandomSource>();
    std::shared_ptr<Clock> clock = std::make_shared<Clock>();
    /** Where auto-saved images go; empty means the working directory. */
    std::filesystem::path output_dir;
    /** The door to the services; engines that follow one another share it. */
    std::shared_ptr<ServiceGate> gate = std::make_shared<ServiceGate>();
};

/** The engine behind every prompt and every image: the façade over the credentials,
 *  the catalogue, the image sources (image_sources.cpp), the saver and the Gemini
 *  prompt writer. Everything runs on the calling (worker) thread. Every failure is an
 *  EngineError with a finished message; nothing here shows a dialog. */
class ImageGenerator {
public:
    explicit ImageGenerator(EngineOptions options = {});
    ImageGenerator(const ImageGenerator&) = delete;
    ImageGenerator& operator=(const ImageGenerator&) = delete;

    APIConfiguration& api_config() { return api_config_; }
    const APIConfiguration& api_config() const { return api_config_; }
    const Catalogue& catalogue() const { return catalogue_; }
    RandomSource& random() const { return *options_.random; }
    const ServiceSettings& settings() const { return options_.settings; }
    /** Where auto-saved images go (the working directory when empty). */
    std::filesystem::path output_dir() const {
        return options_.output_dir.empty() ? std::filesystem::path(".") : options_.output_dir;
    }
    ImageSaver& saver() { return saver_; }
    /** The door every generation goes through (service_gate.h). */
    const std::shared_ptr<ServiceGate>& gate() const { return options_.gate; }

    // Read-only views of the credentials, read at the moment of use.
    std::shared_ptr<GeminiModel> gemini_model() const { return api_config_.gemini_model(); }
    std::shared_ptr<OpenAIClient> openai_client() const { return api_config_.openai_client(); }
    std::string hf_token() const { return api_config_.hf_token(); }

    // The domain and style choice, resolved with this engine's catalogue and random source.
    ResolvedSelection process_domain_and_style(const std::string& domain = "None",
                                               const std::string& style = "any") const;
    void log_generation_params(const ResolvedSelection& params, const std::string& prefix = "") const;

    // Prompts written by Gemini; both throw EngineError with a finished message, or
    // OperationCancelled when the flag is set.
    std::string get_random_prompt_from_gemini(const std::string& domain = "None", const std::string& style = "any",
                                              bool positive_only = true, const CancelFlagPtr& cancel = {});
    std::string enhance_prompt_with_gemini(const std::string& base_prompt, const std::string& domain = "None",
                                           const std::string& style = "any", bool positive_only = true,
                                           const CancelFlagPtr& cancel = {});

    /** The pipeline: logs "FINAL PROMPT" and "SERVICE", asks the request's service
     *  within its limits (the gate, and the retry rules: call_within_limits), saves the
     *  image under its time-stamped name and returns what was saved.
     *  Throws EngineError with a finished message (NoImageError when the service
     *  sent no image), or OperationCancelled when request.cancel is set; nothing is
     *  saved then. */
    SavedImage generate_complete_image(const GenerationRequest& request);

    /** How many images one request to the request's service may bring (OpenAI's
     *  gpt-image models take `n`); 1 for the services asked once per image. */
    int images_per_request(const GenerationRequest& request);

    /** The same pipeline for up to `wanted` images in one request, where the service
     *  takes several (images_per_request), else one. Each is saved and handed to
     *  `on_saved` with its place in the answer (from 0) before the next is written;
     *  when request.batch_index is set, the k-th is saved as batch_index + k. Returns
     *  how many were saved (a service may send fewer than asked). Throws as above,
     *  after the images already handed on. */
    int generate_complete_images(const GenerationRequest& request, int wanted,
                                 const std::function<void(SavedImage saved, int offset)>& on_saved);

    /** The same with the service as a key: the decoded image as written, or nothing
     *  when the key is unknown or the service sent no image. */
    std::optional<QImage> generate_complete_image(const std::string& basic_prompt, const std::string& image_type,
                                                  const std::string& service = "dalle",
                                                  const std::string& file_format = "png");

    // The image services on their own; nothing is saved.
    /** What Pollinations answered, or nothing when the reply is not an image. */
    std::optional<ServiceImage> generate_image_with_pollinations(const std::string& prompt,
                                                                 const std::string& model = "flux");
    /** What OpenAI answered, or nothing when its first entry holds no image. */
    std::optional<ServiceImage> generate_image_with_dalle(const std::string& prompt);
    /** The decoded Stable Diffusion image; throws EngineError. */
    QImage generate_image_with_huggingface(const std::string& prompt, const CancelFlagPtr& cancel = {});

    std::string generate_timestamp_filename(const std::string& image_type, const std::string& file_format) const;
    /** The reply when its content type starts with the prefix, else nothing (logged). */
    static std::optional<HttpResponse> handle_image_response(const HttpResponse& response,
                                                             const std::string& content_type = "image/");

private:
    void initialize_styles_and_domains();
    ImageSource& source(ServiceId id);

    EngineOptions options_;
    APIConfiguration api_config_;
    Catalogue catalogue_;
    ImageSources sources_;
    ImageSaver saver_;
    GeminiPromptWriter prompt_writer_;
};

}  // namespace zorblax
