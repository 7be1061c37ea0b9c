#include "release/release_version.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace corvane {

std::optional<ReleaseVersion> parse_release_tag(std::string_view tag) {
  if (!tag.starts_with('v')) return std::nullopt;
  while (tag.starts_with('v')) tag.remove_prefix(1);
  ReleaseVersion version;
  for (;;) {
    auto dot = tag.find('.');
    if (auto number = parse_unsigned_decimal(tag.substr(0, dot))) version.push_back(*number);
    if (dot == std::string_view::npos) break;
    tag.remove_prefix(dot + 1);
  }
  return version;
}

std::strong_ordering compare_release_versions(const ReleaseVersion& a, const ReleaseVersion& b) {
  const std::size_t length = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint64_t left = i < a.size() ? a[i] : 0;
    const std::uint64_t right = i < b.size() ? b[i] : 0;
    if (left != right) return left <=> right;
  }
  return std::strong_ordering::equal;
}

}  // namespace corvane
