#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace zorblax {

/** A choice in the domain tree: nothing, a random draw from the catalogue, or one
 *  domain by name (a subdomain, a group, or "{group} - {subdomain}"). */
class Pick {
public:
    enum class Kind { None, Random, Named };

    Pick() = default;
    static Pick none() { return {}; }
    static Pick random() { return Pick(Kind::Random, {}); }
    static Pick named(std::string name) { return Pick(Kind::Named, std::move(name)); }

    Kind kind() const { return kind_; }
    bool is_none() const { return kind_ == Kind::None; }
    bool is_random() const { return kind_ == Kind::Random; }
    /** The domain's name; empty unless the pick is Named. */
    const std::string& name() const { return name_; }

    friend bool operator==(const Pick&, const Pick&) = default;

private:
    Pick(Kind kind, std::string name) : kind_(kind), name_(std::move(name)) {}

    Kind kind_ = Kind::None;
    std::string name_;
};

/** The domain pick as the log, the file's parameters and the gallery write it:
 *  "None", "Any Domain (Random)" or the domain's name. */
std::string domain_text(const Pick& pick);

/** The pick a written domain text stands for; "None" and "" are no pick. */
Pick domain_pick(std::string_view text);

inline std::ostream& operator<<(std::ostream& out, const Pick& pick) { return out << domain_text(pick); }

}  // namespace zorblax
