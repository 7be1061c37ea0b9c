#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

/// The most bytes of a Link field's value read. A page's links (next, prev,
/// first, last) take a few hundred; in a longer field, a link that reaches
/// the bound is not seen, as it may have been cut.
inline constexpr std::size_t LINK_FIELD_READ_LIMIT = std::size_t{8} * 1024;

/// The target of the first link in a Link field value, in its RFC 8288 form
/// (`<target>; rel="next", <target>; rel="last"`), whose relation types
/// include `relation` (compared without regard to ASCII case), as written
/// between its angle brackets: a reference that may be relative. Only the
/// first rel parameter of a link counts. A malformed link is passed over,
/// up to the comma that ends it; nothing when no link matches within the
/// first LINK_FIELD_READ_LIMIT bytes.
std::optional<std::string> link_target(std::string_view field_value, std::string_view relation);

}  // namespace corvane
