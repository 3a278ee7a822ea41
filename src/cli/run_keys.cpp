/*
 * Works out which key settings a list of services can use, and drops the other keys from a run's
 * settings. run_settings gets its allow-list from run_keys, so the two cannot disagree.
 */
#include "cli/run_keys.h"

#include "config/settings_schema.h"
#include "credentials/credential_registry.h"
#include "services/image_sources.h"

namespace zorblax::cli {

std::set<std::string> run_keys(const std::vector<ServiceId>& services) {
    std::set<std::string> keys;
    for (ServiceId service : services) {
        const ServiceDescription* description = find_service(service);
        if (!description) continue;
        for (KeyedService credential : {description->credential, description->optional_credential}) {
            // An empty setting name means there is no key to keep.
            if (std::string key = credential_setting(credential); !key.empty()) keys.insert(std::move(key));
        }
    }
    return keys;
}

ServiceSettings run_settings(std::map<std::string, std::string> values, const std::vector<ServiceId>& services) {
    const std::set<std::string> keys = run_keys(services);
    // Only secret settings are ever removed; with no services, all of them go.
    std::erase_if(values, [&](const auto& entry) { return is_secret_setting(entry.first) && !keys.contains(entry.first); });
    return ServiceSettings::from_values(std::move(values));
}

}  // namespace zorblax::cli
