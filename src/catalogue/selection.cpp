#include "catalogue/selection.h"

namespace zorblax {

ResolvedSelection resolve_selection(const Catalogue&, RandomSource&, const std::string& domain,
                                    const std::string&) {
    ResolvedSelection r;
    r.original_domain = domain;
    r.domain_name = domain;
    return r;
}

void log_generation_params(const ResolvedSelection&, const std::string&) {}

}  // namespace zorblax
