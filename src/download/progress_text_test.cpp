#include "download/progress_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace corvane;

namespace {

TEST(FormatSize, RoundsToNearestWithTiesToEvenInEachUnit) {
  struct Case {
    std::uint64_t bytes;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1 KB"},
      {1536, "2 KB"},  // 1.5
      {2560, "2 KB"},  // 2.5
      {3584, "4 KB"},  // 3.5
      {1048063, "1023 KB"},
      // Still below a mebibyte, so it stays in KB even though it rounds up to 1024.
      {1048064, "1024 KB"},
      {1048576, "1.0 MB"},
      {1310720, "1.2 MB"},  // 1.25
      {1835008, "1.8 MB"},  // 1.75
      {2097152, "2.0 MB"},
      {5767168, "5.5 MB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_size(c.bytes), c.expected) << c.bytes;
  }
  EXPECT_TRUE(format_size(UINT64_MAX).ends_with(" MB")) << format_size(UINT64_MAX);
}

TEST(DownloadPercent, DropsTheFractionAndFollowsABodyPastItsAnnouncedSize) {
  struct Case {
    std::uint64_t downloaded;
    std::uint64_t total;
    std::uint32_t expected;
  };
  const std::vector<Case> cases = {
      // 29 / 100 * 100 is 28.999... in double precision.
      {29, 100, 28},
      {1048576, 2097152, 50},
      {0, 0, 0},
      {5, 0, 0},
      {100, 100, 100},
      // More than was announced: the figure follows the bytes, up to the
      // largest 32-bit value.
      {200, 100, 200},
      {1048576, 1000, 104857},
      {42949672, 1, 4294967200},
      {42949673, 1, UINT32_MAX},
      {UINT64_MAX, 1, UINT32_MAX},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(download_percent(c.downloaded, c.total), c.expected) << c.downloaded << " of " << c.total;
  }
}

}  // namespace
