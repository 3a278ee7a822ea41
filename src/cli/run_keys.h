#pragma once

#include "config/settings.h"
#include "services/service_id.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace zorblax::cli {

/** The key settings the services take (each one's key and its optional key). */
std::set<std::string> run_keys(const std::vector<ServiceId>& services);

/** The settings a command-line run of these services works with: every value given,
 *  but of the keys only run_keys(services). A run holds no key it does not send. */
ServiceSettings run_settings(std::map<std::string, std::string> values, const std::vector<ServiceId>& services);

}  // namespace zorblax::cli
