#pragma once

#include <string>

namespace zorblax {

/** Why a request that carries a key or token may not go to this address: plain
 *  http:// to another computer, where anyone on the way could read the key. Empty
 *  when it may (https://, or http:// to a loopback address of this computer). */
std::string key_transport_refusal(const std::string& url);

}  // namespace zorblax
