#pragma once

#include "catalogue/catalogue.h"
#include "catalogue/selection.h"
#include "credentials/api_configuration.h"
#include "platform/clock.h"
#include "platform/error_queue.h"
#include "platform/http.h"
#include "platform/random_source.h"
#include "platform/settings.h"

#include <QImage>

#include <filesystem>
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
};

/** The engine behind every prompt and every image. It owns the credentials and the
 *  catalogue, and runs the image pipeline on the calling (worker) thread. Every
 *  failure is an EngineError with a finished message; nothing here shows a dialog. */
class ImageGenerator {
public:
    explicit ImageGenerator(ErrorQueue* error_manager, EngineOptions options = {});
    ImageGenerator(const ImageGenerator&) = delete;
    ImageGenerator& operator=(const ImageGenerator&) = delete;

    APIConfiguration& api_config() { return api_config_; }
    const APIConfiguration& api_config() const { return api_config_; }
    const Catalogue& catalogue() const { return catalogue_; }
    RandomSource& random() const { return *options_.random; }
    const ServiceSettings& settings() const { return options_.settings; }

    // Read-only views of the credentials, read at the moment of use.
    std::shared_ptr<GeminiModel> gemini_model() const { return api_config_.gemini_model(); }
    std::shared_ptr<OpenAIClient> openai_client() const { return api_config_.openai_client(); }
    std::string hf_token() const { return api_config_.hf_token(); }

    // The domain and style choice, resolved with this engine's catalogue and random source.
    ResolvedSelection _process_domain_and_style(const std::string& domain = "None",
                                                const std::string& style = "any") const;
    void _log_generation_params(const ResolvedSelection& params, const std::string& prefix = "") const;

    // Prompts written by Gemini; both throw EngineError with a finished message.
    std::string get_random_prompt_from_gemini(const std::string& domain = "None", const std::string& style = "any",
                                              bool positive_only = true);
    std::string enhance_prompt_with_gemini(const std::string& base_prompt, const std::string& domain = "None",
                                           const std::string& style = "any", bool positive_only = true);

    // The pipeline.
    std::optional<QImage> generate_complete_image(const std::string& basic_prompt, const std::string& image_type,
                                                  const std::string& service = "dalle",
                                                  const std::string& file_format = "png");
    std::optional<std::string> generate_image_with_pollinations(const std::string& prompt,
                                                                const std::string& model = "flux");
    std::optional<std::string> generate_image_with_dalle(const std::string& prompt);
    QImage generate_image_with_huggingface(const std::string& prompt);
    std::string generate_timestamp_filename(const std::string& image_type, const std::string& file_format) const;
    QImage download_and_save_image(const std::string& image_url, const std::string& filename,
                                   const std::string& file_format = "png");

    /** The reply when its content type starts with the prefix, else empty (logged). */
    static std::optional<HttpResponse> _handle_image_response(const HttpResponse& response,
                                                              const std::string& content_type = "image/");

private:
    void _initialize_styles_and_domains();
    /** Writes the image under a free name made from the given one; returns the name used. */
    std::string save_without_overwrite(const QImage& image, const std::string& filename,
                                       const std::string& file_format) const;

    ErrorQueue* error_manager_;
    EngineOptions options_;
    APIConfiguration api_config_;
    Catalogue catalogue_;
};

}  // namespace zorblax
