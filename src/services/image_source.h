#pragma once

#include "base/cancel_flag.h"
#include "services/engine_error.h"
#include "services/generation.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zorblax {

class APIConfiguration;
class RandomSource;
struct ServiceSettings;

/** What a service answered: the image file itself or the address to fetch it from,
 *  and what made it. */
struct ServiceImage {
    std::string address;  ///< to download; empty when `bytes` holds the image
    std::string bytes;    ///< the image file as the service sent it
    std::string model;
    std::optional<std::int64_t> seed;
    std::string revised_prompt;  ///< empty when the service sent none
    /** What the service alone needs of this image later (an edit of it), as JSON
     *  text; empty for none. */
    std::string service_data;
};

/** A failure after the service answered: fetching, decoding or writing its image.
 *  Each source words it for the user (ImageSource::save_failure). */
class ImageSaveError : public std::runtime_error {
public:
    enum class Step { Download, Decode, Write };
    ImageSaveError(Step step, const std::string& error, bool timeout = false)
        : std::runtime_error(error), step_(step), timeout_(timeout) {}
    Step step() const { return step_; }
    /** The download timed out (Step::Download only). */
    bool timeout() const { return timeout_; }

private:
    Step step_;
    bool timeout_;
};

/** What every source may use; owned by the engine, which outlives its sources. */
struct SourceContext {
    const ServiceSettings& settings;
    RandomSource& random;
    const APIConfiguration& credentials;  ///< read at the moment of use
};

/** What a service's model is chosen from: the settings and what the key checks found. */
struct ModelContext {
    const ServiceSettings& settings;
    const APIConfiguration& credentials;
};

/** One image service. A source sends one request per call, on the calling (worker)
 *  thread, and never saves anything: the engine's ImageSaver does that for all. */
class ImageSource {
public:
    virtual ~ImageSource() = default;

    virtual ServiceId id() const = 0;

    /** Asks the service for one image made from the prompt, unchanged, with what the
     *  options ask of it (option_rules says what it takes; the rest is not sent). Throws
     *  EngineError with a finished message (its console line written), NoImageError
     *  when the reply holds no image, OperationCancelled when `cancel` is set. */
    virtual ServiceImage generate(const std::string& prompt, const ImageOptions& options,
                                  const CancelFlagPtr& cancel) = 0;

    /** How many images one request may ask for with these options; 1 (the default):
     *  one request per image. */
    virtual int images_per_request(const ImageOptions& options) const;

    /** Asks in one request for `wanted` images (at most images_per_request) and
     *  returns what came, in order, never empty; a service may send fewer. The
     *  default sends one `generate`. Throws as `generate` does. */
    virtual std::vector<ServiceImage> generate_several(const std::string& prompt, const ImageOptions& options,
                                                       int wanted, const CancelFlagPtr& cancel);

    /** The finished message for a failure to fetch, decode or write this source's
     *  image; writes its console line. The default words it as a failed download. */
    virtual EngineError save_failure(const ImageSaveError& failure) const;
};

}  // namespace zorblax
