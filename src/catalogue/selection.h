#pragma once

#include "catalogue/catalogue.h"
#include "base/random_source.h"

#include <optional>
#include <string>

namespace zorblax {

/** A domain and style choice resolved into prompt context. */
struct ResolvedSelection {
    std::string original_domain;
    std::string domain_name;
    std::optional<std::string> domain_context;
    bool has_domain = false;
    std::optional<std::string> selected_style;
    bool has_style = false;
    std::optional<std::string> random_style_name;
};

/** Resolves the selectors' values (or the Zorblax picks); draws random choices,
 *  style before domain, and writes the console lines of each rule. */
ResolvedSelection resolve_selection(const Catalogue& catalogue, RandomSource& random,
                                    const std::string& domain = "None", const std::string& style = "any");

/** Whether a recorded domain or style names a pick: "None", "none" and "any" are
 *  what the selectors give when nothing is picked. */
inline bool is_picked(const std::string& value) {
    return !value.empty() && value != "None" && value != "none" && value != "any";
}

/** Writes a resolved selection to the console log in the fixed parameter format. */
void log_generation_params(const ResolvedSelection& params, const std::string& prefix = "");

}  // namespace zorblax
