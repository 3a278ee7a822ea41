#pragma once

#include "credentials/validation_status.h"
#include "config/settings.h"

#include <string>

namespace zorblax {

/** The addresses a service's key goes to that are not the service's public ones,
 *  joined by ", "; empty when every one is public. */
std::string non_public_hosts(const ServiceSettings& settings, KeyedService service);

/** Why the service's key may not be sent to its addresses (plain http:// to another
 *  computer), or empty. */
std::string key_hosts_refusal(const ServiceSettings& settings, KeyedService service);

}  // namespace zorblax
