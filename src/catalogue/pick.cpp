/*
 * Turns a Pick into its written text and back by comparing with two reserved texts; any other
 * non-empty text becomes a Named pick, whether or not the catalogue knows such a domain.
 */
#include "catalogue/pick.h"

namespace zorblax {
namespace {

constexpr std::string_view kNoDomain = "None";
constexpr std::string_view kRandomDomain = "Any Domain (Random)";

}  // namespace

std::string domain_text(const Pick& pick) {
    switch (pick.kind()) {
        case Pick::Kind::None: return std::string(kNoDomain);
        case Pick::Kind::Random: return std::string(kRandomDomain);
        case Pick::Kind::Named: break;
    }
    return pick.name();
}

Pick domain_pick(std::string_view text) {
    if (text.empty() || text == kNoDomain) return Pick::none();
    if (text == kRandomDomain) return Pick::random();
    return Pick::named(std::string(text));
}

}  // namespace zorblax
