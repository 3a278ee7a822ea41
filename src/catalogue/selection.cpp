/*
 * Turns a domain text and a style text into a ResolvedSelection and logs how it got there.
 * resolve_selection fills one struct in two steps, first the style fields and then the domain
 * fields, looking domain names up in the catalogue's groups. Both steps draw from the same random
 * source, so a change in the number or order of draws changes later results. log_generation_params
 * takes the finished struct and chooses its wording by original_domain, which keeps the text asked
 * for even when domain_name holds a drawn name.
 */
#include "catalogue/selection.h"

#include "base/console_log.h"

#include <utility>

namespace zorblax {
namespace {

const std::string kSeparator = " - ";

std::string or_none(const std::optional<std::string>& value) { return value ? *value : "None"; }

std::string flag_text(bool flag) { return flag ? "True" : "False"; }

// Matches the exact name and returns the first hit, or null. The pointer leads into the catalogue
// itself, so it holds only while the catalogue is alive and its groups are not moved.
const DomainGroup* find_group(const Catalogue& catalogue, const std::string& name) {
    for (const auto& group : catalogue.domain_guidance) {
        if (group.name == name) return &group;
    }
    return nullptr;
}

// An unknown subdomain gives nullopt, while a known one with empty guidance gives an empty string.
// resolve_domain searches further only in the first case.
std::optional<std::string> guidance_in(const DomainGroup& group, const std::string& subdomain) {
    for (const auto& sub : group.subdomains) {
        if (sub.name == subdomain) return sub.guidance;
    }
    return std::nullopt;
}

/** "{'name': 'guidance', ...}": the catalogue holds no quotes or backslashes, so nothing is escaped. */
std::string subdomain_map_text(const DomainGroup& group) {
    std::string out = "{";
    for (std::size_t i = 0; i < group.subdomains.size(); ++i) {
        if (i > 0) out += ", ";
        out += "'" + group.subdomains[i].name + "': '" + group.subdomains[i].guidance + "'";
    }
    return out + "}";
}

/** Splits a qualified domain name at its first separator; names never contain one. */
std::pair<std::string, std::string> split_qualified(const std::string& qualified) {
    const auto at = qualified.find(kSeparator);
    // Skips the separator's three characters: "Nature - Rivers" gives "Nature" and "Rivers", and
    // "A - B - C" gives "A" and "B - C". The text must contain a separator for the sum to be a
    // valid start.
    return {qualified.substr(0, at), qualified.substr(at + kSeparator.size())};
}

void resolve_style(RandomSource& random, const Catalogue& catalogue, const std::string& style,
                   ResolvedSelection& r) {
    // Both texts cause a draw, but only the long one also records random_style_name, which is what
    // lets the parameter log call the style randomly selected.
    if (style == "Any Style (Random)" || style == "any") {
        const std::string drawn = random.choice(catalogue.flattened_styles());
        r.selected_style = drawn;
        if (style == "Any Style (Random)") r.random_style_name = drawn;
        log_line("Random style selected: " + drawn);
    } else if (style != "none") {
        r.selected_style = style;
        log_line("Specific style selected: " + style);
    }
    r.has_style = r.selected_style.has_value();
}

void resolve_domain(RandomSource& random, const Catalogue& catalogue, const std::string& domain,
                    ResolvedSelection& r) {
    if (domain == "None") return;
    // Set before any lookup, so a domain the catalogue does not know still counts as a domain,
    // only without context.
    r.has_domain = true;

    if (domain == "Any Domain (Random)") {
        r.domain_name = random.choice(catalogue.flattened_domains());
        log_line("Random domain selected: " + r.domain_name);
        // The drawn name is split to find its group, then its guidance. This branch returns
        // without the wider search at the end.
        const auto [group_name, subdomain] = split_qualified(r.domain_name);
        if (const auto* group = find_group(catalogue, group_name)) r.domain_context = guidance_in(*group, subdomain);
        return;
    }

    if (domain.find(kSeparator) != std::string::npos) {
        const auto [group_name, subdomain] = split_qualified(domain);
        if (const auto* group = find_group(catalogue, group_name)) {
            r.domain_context = guidance_in(*group, subdomain);
            log_line("Domain context from subdomain: " + or_none(r.domain_context));
        }
    } else {
        // A name without a separator is first tried as a group, whose context is the text of its
        // whole subdomain map.
        if (const auto* group = find_group(catalogue, domain)) r.domain_context = subdomain_map_text(*group);
        log_line("Domain context from standalone: " + or_none(r.domain_context));
    }

    // What is left has no context yet, such as a subdomain given without its group. The groups are
    // searched in catalogue order and the first match wins; if none matches, the context stays
    // unset.
    if (r.domain_context) return;
    for (const auto& group : catalogue.domain_guidance) {
        if (auto guidance = guidance_in(group, domain)) {
            r.domain_context = std::move(guidance);
            log_line("Domain context found via search: " + *r.domain_context);
            return;
        }
    }
}

}  // namespace

ResolvedSelection resolve_selection(const Catalogue& catalogue, RandomSource& random, const std::string& domain,
                                    const std::string& style) {
    log_line("PROCESSING - Domain: '" + domain + "', Style: '" + style + "'");
    ResolvedSelection r;
    r.original_domain = domain;
    // Starts as the text asked for; resolve_domain replaces it only when it draws a domain.
    r.domain_name = domain;
    // The style is drawn before the domain, so a seeded source gives the same pair every time.
    resolve_style(random, catalogue, style, r);
    resolve_domain(random, catalogue, domain, r);
    log_line("PROCESSED - Has Domain: " + flag_text(r.has_domain) + ", Domain Context: " + or_none(r.domain_context) +
             ", Has Style: " + flag_text(r.has_style));
    return r;
}

void log_generation_params(const ResolvedSelection& params, const std::string& prefix) {
    const std::string style_information = params.selected_style ? *params.selected_style : "no style specified";
    const std::string context_line = "DOMAIN CONTEXT: " + or_none(params.domain_context) + ".";
    std::string entry;
    if (params.original_domain == "None") {
        entry = prefix + "DOMAIN: " + params.original_domain + " (no domain context).\nSELECTED STYLE: " +
                style_information + ".";
    } else if (params.original_domain == "Any Domain (Random)") {
        entry = prefix + "DOMAIN: " + params.original_domain + " (randomly selected: " + params.domain_name + ").\n" +
                context_line + "\nSELECTED STYLE: " + style_information + ".";
    } else {
        std::string style_line = "SELECTED STYLE: no style specified.";
        // The random name is tested first because a draw sets selected_style too; in the other
        // order a drawn style would be logged as if it had been chosen by name.
        if (params.random_style_name && !params.random_style_name->empty()) {
            style_line = "SELECTED STYLE: Any Style (Random) (randomly selected: " + *params.random_style_name + ").";
        } else if (params.selected_style && !params.selected_style->empty()) {
            style_line = "SELECTED STYLE: " + *params.selected_style + ".";
        }
        entry = prefix + "DOMAIN: " + params.domain_name + ".\n" + context_line + "\n" + style_line;
    }
    // One entry under one lock, so a line from the other thread cannot land inside it.
    log_line(entry);
}

}  // namespace zorblax
