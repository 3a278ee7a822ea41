#pragma once

// Studio, a service that exists only in these tests, added the way a new one is: its
// class, which brings its own kind of key, and one registration line. Everything else
// (the Service list, the options, the queue, the command line, the credits, the
// start-up check, Settings and the status bar) must pick it up from that alone.

#include "services/image_sources.h"

#include <string>
#include <string_view>

namespace zorblax::test {

inline constexpr const char* kStudioKeySetting = "STUDIO_API_KEY";
inline constexpr const char* kStudioAddressSetting = "STUDIO_BASE_URL";
inline constexpr KeyedService kStudioKey{"studio"};

/** One POST of JSON that answers with the image; any size from 256 to 2048 in
 *  multiples of 32, its own pixels for three shapes, a seed, a negative prompt of at
 *  most 40 characters and two qualities. */
class StudioSource : public ImageSource {
public:
    explicit StudioSource(const SourceContext& context) : context_(context) {}

    static constexpr ServiceId kId{"studio"};
    static constexpr ServiceDescription kDescription{
        .id = kId,
        .name = "Studio",
        .label = "Studio: test images, key required",
        .locked_label = "Studio (UNAVAILABLE - missing/invalid key)",
        .credential = kStudioKey,
        .provider = "Studio Labs",
        .credit_terms = "Studio images are CC BY 4.0.",
        .help = "test images",
    };

    static ServiceOptionRules rules(std::string_view model);
    static std::string chosen_model(const ModelContext& context);
    static CredentialEntry credential();

    ServiceId id() const override { return kId; }
    ServiceImage generate(const std::string& prompt, const ImageOptions& options, const CancelFlagPtr& cancel) override;

private:
    SourceContext context_;
};

/** Studio is registered (at the start of the test program). */
extern const bool kStudioRegistered;

}  // namespace zorblax::test
