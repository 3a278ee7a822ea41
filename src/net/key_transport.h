#pragma once

#include <string>

namespace zorblax {

/** Why a request that carries a key or token may not go to this address: plain
 *  http:// to another computer, where anyone on the way could read the key. Empty
 *  when it may (https://, or http:// to a loopback address of this computer). */
std::string key_transport_refusal(const std::string& url);

/** True when the address names this computer by a loopback name or number
 *  (localhost, 127.0.0.0/8, ::1). Such requests never go through a proxy: a proxy
 *  elsewhere would see what was meant to stay on this computer, keys among it. */
bool loopback_url(const std::string& url);

}  // namespace zorblax
