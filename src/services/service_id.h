#pragma once

#include <compare>
#include <ostream>
#include <string_view>

namespace zorblax {

/** Names an image service by its key, which logs, file metadata and the gallery keep
 *  ("pollinations", "dalle", "huggingface"). Never display text. Each source defines
 *  its own as `kId`; image_sources.cpp registers the sources. Built only from string
 *  literals (consteval), so the key always outlives the value. */
class ServiceId {
public:
    constexpr ServiceId() = default;
    consteval explicit ServiceId(const char* key) : key_(key) {}

    constexpr std::string_view key() const { return key_; }
    constexpr bool empty() const { return key_.empty(); }
    friend constexpr bool operator==(ServiceId a, ServiceId b) { return a.key_ == b.key_; }
    friend constexpr auto operator<=>(ServiceId a, ServiceId b) { return a.key_ <=> b.key_; }
    friend std::ostream& operator<<(std::ostream& out, ServiceId id) { return out << id.key_; }

private:
    std::string_view key_;
};

}  // namespace zorblax
