#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace zorblax {

/** A text member of a JSON object; empty when the value is no object, or the member
 *  is missing or not a string. Service replies are read through this, so an odd
 *  reply never throws a JSON type error. */
inline std::string string_member(const nlohmann::json& object, const char* name) {
    if (!object.is_object()) return {};
    const auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace zorblax
