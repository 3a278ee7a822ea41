#pragma once

#include <string>
#include <vector>

namespace zorblax {

/** A setting that names a service's address: its public default and the keys sent
 *  there. Tests and users point the services elsewhere through these. */
struct ServiceHostSetting {
    const char* name;
    const char* public_url;
    std::vector<const char*> keys;
};

/** The five service addresses, in the order the Settings help lists them. */
const std::vector<ServiceHostSetting>& service_host_settings();

/** An address as the app uses it: a trailing "/" removed. */
std::string without_trailing_slash(std::string url);

}  // namespace zorblax
