/*
 * Flattens the nested tables into plain lists by walking them front to back, copying the strings.
 */
#include "catalogue/catalogue.h"

namespace zorblax {

std::vector<std::string> Catalogue::flattened_styles() const {
    std::vector<std::string> out;
    for (const auto& category : styles) out.insert(out.end(), category.styles.begin(), category.styles.end());
    return out;
}

std::vector<std::string> Catalogue::flattened_domains() const {
    std::vector<std::string> out;
    for (const auto& group : domain_guidance) {
        // "General" and "Inspiration" give "General - Inspiration"; the guidance text is left out.
        for (const auto& sub : group.subdomains) out.push_back(group.name + " - " + sub.name);
    }
    return out;
}

}  // namespace zorblax
