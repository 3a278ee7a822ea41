#pragma once

#include "net/http.h"
#include "services/image_source.h"
#include "services/option_rules.h"
#include "services/service_gate.h"

#include <optional>
#include <string>

namespace zorblax {

/** Pollinations, the keyless default: a streamed GET whose final address (after
 *  redirects) is the image, fetched again by the saver. */
class PollinationsSource : public ImageSource {
public:
    explicit PollinationsSource(const SourceContext& context) : context_(context) {}

    static constexpr ServiceId kId{"pollinations"};
    static constexpr ServiceDescription kDescription{
        .id = kId,
        .name = "Pollinations",
        .label = "Pollinations: free, no api-key required",
        .optional_credential = KeyedService::Pollinations,
        .provider = "Pollinations.AI",
        .help = "free, no key needed",
    };

    /** Any size from 64 to 2048, a seed and a negative prompt. */
    static ServiceOptionRules rules(std::string_view model);
    /** "flux". */
    static std::string chosen_model(const ModelContext& context);
    /** Without a key: one request at a time, ServiceSettings::pollinations_spacing apart. */
    static ServiceLimits limits(const ServiceSettings& settings);
    static std::string limits_note(const ServiceSettings& settings);

    ServiceId id() const override { return kId; }
    ServiceImage generate(const std::string& prompt, const ImageOptions& options, const CancelFlagPtr& cancel) override;
    /** The same with another Pollinations model than "flux". */
    ServiceImage generate(const std::string& prompt, const std::string& model, const ImageOptions& options,
                          const CancelFlagPtr& cancel);

private:
    SourceContext context_;
};

/** The reply when its content type starts with the prefix (compared with case), else
 *  nothing, after the console line "Unexpected response type: {type}" ("None" when
 *  the reply has no content type). */
std::optional<HttpResponse> handle_image_response(const HttpResponse& response,
                                                  const std::string& content_type = "image/");

}  // namespace zorblax
