#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace corvane {

/// Dot-separated version numbers; possibly empty.
using ReleaseVersion = std::vector<std::uint64_t>;

/// Releases below this are never offered.
inline const ReleaseVersion MINIMUM_RELEASE_VERSION = {1, 3, 50};

/// The version of a release tag, or nothing when the tag is not of the form
/// "v..." (a tag that starts with a digit or "V" is never a release tag).
/// Pieces that are not plain numbers are dropped rather than counted as 0.
std::optional<ReleaseVersion> parse_release_tag(std::string_view tag);

/// Compares position by position, a missing position counting as 0.
std::strong_ordering compare_release_versions(const ReleaseVersion& a, const ReleaseVersion& b);

}  // namespace corvane
