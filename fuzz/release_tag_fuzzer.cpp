// Release selection trusts the version order to be a consistent total order
// whatever a tag holds; these checks fail on any tag that breaks it.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "release/release_version.hpp"

namespace {

using corvane::compare_release_versions;
using corvane::ReleaseVersion;

void require(bool holds) {
  if (!holds) __builtin_trap();
}

ReleaseVersion with_zeros(ReleaseVersion version, std::size_t count) {
  version.insert(version.end(), count, 0);
  return version;
}

// Both directions must agree, or two releases could each rank above the other.
void require_antisymmetric(const ReleaseVersion& a, const ReleaseVersion& b) {
  const auto forward = compare_release_versions(a, b);
  const auto backward = compare_release_versions(b, a);
  require((forward < 0) == (backward > 0));
  require((forward > 0) == (backward < 0));
  require((forward == 0) == (backward == 0));
}

std::string canonical_tag(const ReleaseVersion& version) {
  std::string tag = "v";
  for (std::size_t i = 0; i < version.size(); ++i) {
    if (i > 0) tag += '.';
    tag += std::to_string(version[i]);
  }
  return tag;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view tag(reinterpret_cast<const char*>(data), size);
  const auto version = corvane::parse_release_tag(tag);
  // Documented both ways: a release tag is exactly one that starts with 'v'.
  require(version.has_value() == tag.starts_with('v'));
  if (!version) return 0;

  require(compare_release_versions(*version, *version) == 0);

  const ReleaseVersion& minimum = corvane::MINIMUM_RELEASE_VERSION;
  const ReleaseVersion references[] = {minimum,    {},     {1, 3, 49},
                                       {1, 3, 51}, {1, 4}, {std::numeric_limits<std::uint64_t>::max()}};
  for (const auto& reference : references) require_antisymmetric(*version, reference);

  // Trailing zeros are the same release, so they must never move it across
  // the minimum.
  const auto against_minimum = compare_release_versions(*version, minimum);
  for (std::size_t zeros = 1; zeros <= 3; ++zeros) {
    const ReleaseVersion padded = with_zeros(*version, zeros);
    require(compare_release_versions(padded, *version) == 0);
    require(compare_release_versions(*version, padded) == 0);
    require(compare_release_versions(padded, minimum) == against_minimum);
    require(compare_release_versions(*version, with_zeros(minimum, zeros)) == against_minimum);
  }

  // Each kept piece was a plain number, so writing the version back out as a
  // tag must read as the same version.
  const auto reread = corvane::parse_release_tag(canonical_tag(*version));
  require(reread.has_value() && *reread == *version);
  return 0;
}
