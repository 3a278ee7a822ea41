#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zorblax {

/** A category of the style table and its style texts, in order. */
struct StyleCategory {
    std::string name;
    std::vector<std::string> styles;
};

struct Subdomain {
    std::string name;
    std::string guidance;
};

/** A domain group and its subdomains with their guidance, in order. */
struct DomainGroup {
    std::string name;
    std::vector<Subdomain> subdomains;
};

/** The fixed style and domain vocabulary, built into the app. Read-only after
 *  construction, so the UI thread and a worker read it without a lock. */
struct Catalogue {
    std::vector<StyleCategory> styles;
    std::vector<DomainGroup> domain_guidance;

    /** Every style text, categories in order. */
    std::vector<std::string> flattened_styles() const;
    /** Every "{group} - {subdomain}", groups in order. */
    std::vector<std::string> flattened_domains() const;

    /** The built-in tables. */
    static Catalogue builtin();
};

}  // namespace zorblax
