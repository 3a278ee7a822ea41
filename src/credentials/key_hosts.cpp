/*
 * Answers two questions about the addresses that receive a service's key: which of them differ
 * from the schema's defaults, and whether the key may be sent to them. Both answers walk the same
 * list, built by matching the credential's setting name against each schema entry, so an address
 * added to the schema is covered by both.
 */
#include "credentials/key_hosts.h"

#include "credentials/credential_registry.h"
#include "net/key_transport.h"
#include "config/settings_schema.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace zorblax {
namespace {

/** The addresses the credential's key goes to (the schema's addresses that receive
 *  it), each with its setting. */
std::vector<std::pair<std::string, const SettingEntry*>> addresses(const ServiceSettings& settings,
                                                                   KeyedService service) {
    std::vector<std::pair<std::string, const SettingEntry*>> found;
    const CredentialEntry* credential = find_credential(service);
    // A service without a registry entry has no addresses, so both callers then return an empty
    // string.
    if (!credential) return found;
    for (const SettingEntry& entry : settings_schema()) {
        const bool receives = std::any_of(entry.receives.begin(), entry.receives.end(), [&](const char* key) {
            return std::string_view(key) == credential->setting;
        });
        if (entry.kind == SettingKind::Address && receives) found.emplace_back(settings.address(entry.name), &entry);
    }
    return found;
}

}  // namespace

std::string non_public_hosts(const ServiceSettings& settings, KeyedService service) {
    std::string joined;
    for (const auto& [url, setting] : addresses(settings, service)) {
        // Compared without a slash at the end, so typing one after the default address does not
        // make it a different one.
        if (without_trailing_slash(url) == setting->default_value) continue;
        if (!joined.empty()) joined += ", ";
        joined += url;
    }
    return joined;
}

std::string key_hosts_refusal(const ServiceSettings& settings, KeyedService service) {
    for (const auto& [url, setting] : addresses(settings, service)) {
        if (std::string refusal = key_transport_refusal(url); !refusal.empty()) return refusal;
    }
    return {};
}

}  // namespace zorblax
