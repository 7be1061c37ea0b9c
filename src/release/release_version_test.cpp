#include "release/release_version.hpp"

#include <gtest/gtest.h>

#include <compare>
#include <optional>
#include <string>
#include <vector>

using namespace corvane;

namespace {

TEST(ReleaseTag, ParsesVersionAndDecidesAgainstTheMinimum) {
  struct Case {
    std::string tag;
    std::optional<ReleaseVersion> version;
    bool offered;  // at or above MINIMUM_RELEASE_VERSION
  };
  const std::vector<Case> cases = {
      {"v1.3.50", ReleaseVersion{1, 3, 50}, true},
      {"v1.3.49", ReleaseVersion{1, 3, 49}, false},
      {"v1.4", ReleaseVersion{1, 4}, true},
      {"v2", ReleaseVersion{2}, true},
      {"v1.3.50.1", ReleaseVersion{1, 3, 50, 1}, true},
      {"vv1.5.0", ReleaseVersion{1, 5, 0}, true},
      // Pieces that are not plain numbers vanish, shifting later ones left.
      {"v1.3.50-beta", ReleaseVersion{1, 3}, false},
      {"v1.x.60", ReleaseVersion{1, 60}, true},
      {"v", ReleaseVersion{}, false},
      {"v1.+3.50", ReleaseVersion{1, 3, 50}, true},
      {"v1..3", ReleaseVersion{1, 3}, false},
      {"v1.18446744073709551616.3", ReleaseVersion{1, 3}, false},
      {"v1.18446744073709551615", ReleaseVersion{1, 18446744073709551615u}, true},
      {"1.5.0", std::nullopt, false},
      {"V1.5.0", std::nullopt, false},
      {"", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    const auto version = parse_release_tag(c.tag);
    EXPECT_EQ(version, c.version);
    const bool offered = version && compare_release_versions(*version, MINIMUM_RELEASE_VERSION) >= 0;
    EXPECT_EQ(offered, c.offered);
  }
}

TEST(CompareReleaseVersions, CountsMissingPositionsAsZero) {
  struct Case {
    ReleaseVersion a;
    ReleaseVersion b;
    std::strong_ordering expected;
  };
  const std::vector<Case> cases = {
      {{1, 3, 50, 0}, {1, 3, 50}, std::strong_ordering::equal},
      {{}, {0, 0}, std::strong_ordering::equal},
      {{1, 3, 50, 1}, {1, 3, 50}, std::strong_ordering::greater},
      {{1, 3}, {1, 3, 50}, std::strong_ordering::less},
      // Numeric, not textual: 10 is above 9.
      {{1, 10}, {1, 9, 99}, std::strong_ordering::greater},
      {{UINT64_MAX}, {UINT64_MAX - 1, UINT64_MAX}, std::strong_ordering::greater},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(compare_release_versions(c.a, c.b) == c.expected)
        << testing::PrintToString(c.a) << " vs " << testing::PrintToString(c.b);
    EXPECT_TRUE(compare_release_versions(c.b, c.a) == (0 <=> c.expected))
        << "reversed: " << testing::PrintToString(c.b) << " vs " << testing::PrintToString(c.a);
  }
}

}  // namespace
