/*
 * Resolves a domain and style choice against the engine's own catalogue and random source, so a
 * caller passes only the two names.
 */
#include "services/image_generator.h"

namespace zorblax {

ResolvedSelection ImageGenerator::_process_domain_and_style(const std::string& domain,
                                                            const std::string& style) const {
    return resolve_selection(catalogue_, random(), domain, style);
}

void ImageGenerator::_log_generation_params(const ResolvedSelection& params, const std::string& prefix) const {
    log_generation_params(params, prefix);
}

}  // namespace zorblax
