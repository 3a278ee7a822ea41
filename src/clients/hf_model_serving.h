#pragma once

#include "config/settings.h"

#include <string>

namespace zorblax {

/** Whether the inference endpoint serves the configured image model. */
enum class ModelServing {
    Served,     ///< the hub lists the hf-inference provider as live for text-to-image
    NotServed,  ///< the hub answered, and that provider does not serve it (or the model is unknown)
    Unknown,    ///< no answer, or an answer without provider information
};

struct ModelServingResult {
    ModelServing serving = ModelServing::Unknown;
    /** A sentence for the user: empty when Served; names HF_IMAGE_MODEL when NotServed. */
    std::string message;
};

/** The hub's information on HF_IMAGE_MODEL: {HF_ENDPOINT}/api/models/{model id}, each
 *  segment of the id encoded and the "/" between them kept. */
std::string hf_model_info_url(const ServiceSettings& settings);

/** Asks the hub which inference providers serve HF_IMAGE_MODEL
 *  (GET {HF_ENDPOINT}/api/models/{model}?expand[]=inferenceProviderMapping) and
 *  whether "hf-inference", the provider behind HF_INFERENCE_ENDPOINT, is live for
 *  text-to-image. The token is sent when given (gated models need it). Never throws;
 *  no text holds the token. */
ModelServingResult check_hf_model_serving(const ServiceSettings& settings, const std::string& token);

}  // namespace zorblax
