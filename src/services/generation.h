#pragma once

#include "base/cancel_flag.h"
#include "credentials/validation_status.h"
#include "services/engine_error.h"
#include "imageio/image.h"
#include "imageio/image_story.h"
#include "services/image_options.h"
#include "services/service_id.h"
#include "services/service_wait.h"

#include <QImage>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace zorblax {

/** How a service shows itself and what it needs; each source gives its own as
 *  `kDescription`. */
struct ServiceDescription {
    ServiceId id;
    const char* name;               ///< "DALL-E 3": the gallery's service filter
    const char* label;              ///< its entry in the Service list
    const char* locked_label = "";  ///< the entry while the key it needs is missing or invalid
    KeyedService credential{};      ///< the key it needs (the credential registry); empty: none
    /** A key it uses when one is set and works without (Pollinations' lifts its limits). */
    KeyedService optional_credential{};
    const char* provider = "";      ///< who runs it, as a credit names it ("via OpenAI")
    /** What the provider's terms ask a credit to add; "" for nothing. */
    const char* credit_terms = "";
    bool costs_money = false;  ///< a request is paid for
    /** Its line in the `--service` help, after the key: "OpenAI's image models". */
    const char* help = "";

    bool needs_key() const { return !credential.key().empty(); }
};

/** The service's key: "pollinations", "dalle", "huggingface". */
inline std::string_view service_key(ServiceId id) { return id.key(); }

/** The registered service for a key (any case), or nothing for an unknown one. */
std::optional<ServiceId> service_from_key(std::string_view key);

/** The first registered service (Pollinations): the Service list's default. */
ServiceId default_service();

/** The picks that shaped the prompt (Gemini wrote it from them); they travel with the
 *  image into the file's metadata, the gallery and the credits. A prompt sent as typed
 *  has none. Empty strings mean "not chosen". */
struct GenerationPicks {
    std::string domain;
    std::string style;
    std::string prompt_type;
    bool zorblax_run = false;
};

/** One Generate Image (or Zorblax) request as the engine takes it. */
struct GenerationRequest {
    std::string prompt;                  ///< as sent to the service
    ServiceId service = default_service();
    std::string file_format = "png";     ///< "png" or "jpg"
    std::string image_type = "custom";   ///< "custom" or "zorblax", in the file name
    GenerationPicks picks;
    ImageOptions options;
    /** Which image of a click of several this is, from 1; 0 for a click of one. */
    int batch_index = 0;
    CancelFlagPtr cancel;                ///< may be null: not cancellable
    /** Before or after others waiting for the same service (ServiceGate). */
    GatePriority priority = GatePriority::Next;
    /** Told on the worker's thread while the request waits for its service. */
    ServiceWaitReport on_wait;
};

/** What a generation saved: the file and what made it. */
struct SavedImage {
    std::filesystem::path path;          ///< absolute
    ImageFileFormat format = ImageFileFormat::Png;
    QImage image;                        ///< as written (RGB for JPEG)
    ServiceId service;
    std::string model;
    std::optional<std::int64_t> seed;
    std::string revised_prompt;          ///< DALL-E's, when it sent one
    /** What the service alone needs of this image later, as JSON text (ImageStory::
     *  service_data); empty for none. */
    std::string service_data;
    std::chrono::milliseconds service_time{0};
    /** What made it, as written into the file (the saver builds it from the request and
     *  the above); the gallery and the window take it from here. */
    ImageStory story;
};

/** A service answered, but not with an image. The message is the finished text the
 *  window shows for a run without an image; the reason says what came instead, for
 *  anything that records it (the console has only the lines the design gives). */
class NoImageError : public EngineError {
public:
    explicit NoImageError(std::string reason, const std::string& message = no_image_message("custom"))
        : EngineError(message), reason_(std::move(reason)) {}
    const std::string& reason() const { return reason_; }

    /** "Failed to generate image - no image returned", or for the image type
     *  "zorblax" "Failed to generate zorblax image (check console for details)". */
    static std::string no_image_message(const std::string& image_type);

private:
    std::string reason_;
};

}  // namespace zorblax
