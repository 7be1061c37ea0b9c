/*
 * Checks the room rule as plain arithmetic, with no real file system asked. The first test hands
 * judge_room made-up disks and compares its verdicts; the second pins the reserve that
 * room_reserve derives from a disk's size. RoomWatch, which decides when to look again, plays no
 * part here.
 */
#include "download/image_room.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace corvane {
namespace {

constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
constexpr std::uint64_t GiB = std::uint64_t{1} << 30;
// The value bytes_of settles on when blocks times block size would overflow.
constexpr std::uint64_t ALL = std::numeric_limits<std::uint64_t>::max();

TEST(ImageRoom, WritesStopShortOfTheReserveAndASizeBeyondTheDiskIsTheSizesFault) {
  struct Case {
    std::string name;
    DiskRoom room;
    std::uint64_t reserve;
    std::uint64_t size;  // known in advance; 0 for none
    std::uint64_t written;
    std::uint64_t coming;
    RoomVerdict verdict;
  };
  using enum RoomVerdict;
  // Rows with two disk figures leave free_now empty, which skips the check on what is free at
  // once. 100 MiB less the 16 MiB reserve leaves 84 MiB, so a size of 84 MiB goes on and one byte
  // more stops. In the last row 65535 bytes remain above the reserve, one short of the 65536
  // coming.
  const std::vector<Case> cases = {
      {"a known size with the reserve to spare", {100 * MiB, GiB}, 16 * MiB, 84 * MiB, 0, 0, go_on},
      {"a known size one byte into the reserve", {100 * MiB, GiB}, 16 * MiB, 84 * MiB + 1, 0, 0, stop},
      {"the rest of a known size is what counts", {20 * MiB, GiB}, 16 * MiB, 84 * MiB, 80 * MiB, 65536, go_on},
      {"another writer took the room the rest needs", {20 * MiB, GiB}, 16 * MiB, 84 * MiB, 60 * MiB, 65536, stop},
      {"bytes beyond the announced size", {17 * MiB, GiB}, 16 * MiB, 10 * MiB, 10 * MiB, 2 * MiB, stop},
      {"no size: the next read fits", {16 * MiB + 65536, GiB}, 16 * MiB, 0, 500 * MiB, 65536, go_on},
      {"no size: the next read would reach in", {16 * MiB + 65535, GiB}, 16 * MiB, 0, 500 * MiB, 65536, stop},
      {"no size, a disk already at its reserve", {MiB, GiB}, 16 * MiB, 0, 0, 0, stop},
      {"a size as large as the whole disk", {GiB, GiB}, 16 * MiB, GiB, 0, 0, stop},
      {"a size beyond the whole disk", {GiB, GiB}, 16 * MiB, GiB + 1, 0, 0, size_beyond_disk},
      {"the largest size a list can give", {GiB, 4 * MiB}, 0, ALL, 0, 0, size_beyond_disk},
      {"counts too large to multiply out", {ALL, ALL}, 16 * MiB, ALL - 16 * MiB, 0, 0, go_on},
      {"a file system that gives no size", {0, 0}, 0, 6 * MiB, 0, 65536, go_on},
      // Where the system counts space it gives back on demand apart, the
      // image may draw on it, but the reserve stays in what is free at once.
      {"room given back on demand holds the image", {3 * GiB, 8 * GiB, 17 * MiB}, 16 * MiB, 2 * GiB, 0, 65536, go_on},
      {"the next write would reach into the reserve free at once",
       {3 * GiB, 8 * GiB, 16 * MiB + 65535},
       16 * MiB,
       2 * GiB,
       MiB,
       65536,
       stop},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(judge_room(c.room, c.reserve, c.size, c.written, c.coming), c.verdict) << c.name;
  }
}

// The two rules meet at 256 MiB, whose sixteenth is exactly 16 MiB. Above that the cap holds; 4
// MiB gives 256 KiB, and a capacity of 0 gives no reserve.
TEST(ImageRoom, TheReserveIsSixteenMebibytesOrASixteenthOfASmallDisk) {
  EXPECT_EQ(room_reserve(500 * GiB), 16 * MiB);
  EXPECT_EQ(room_reserve(256 * MiB), 16 * MiB);
  EXPECT_EQ(room_reserve(4 * MiB), 256 * 1024);
  EXPECT_EQ(room_reserve(0), 0);
}

}  // namespace
}  // namespace corvane
