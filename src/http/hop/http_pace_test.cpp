/*
 * Feeds BodyPace arrivals at made-up times and checks its verdict at one later moment.
 */
#include "http/hop/http_pace.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace corvane {
namespace {

using std::chrono::milliseconds;

struct Arrival {
  int at_ms;
  std::size_t bytes;
};

struct PaceCase {
  std::string name;
  std::vector<Arrival> arrivals;
  int judged_at_ms;
  bool too_slow;
};

// Floor: 1000 B/s over 1 s, so 1000 bytes must arrive in every last second.
TEST(BodyPace, JudgesOnlyTheLastWindowAndOnlyAfterTheFirst) {
  // In the fast start, judged at 2200, the window opens at 1200: 100000 bytes had come by then and
  // 100020 by now, so only 20 count. In the steady stream, judged at 1600, the window opens at
  // 600, where the latest sample is the 500 ms one with 500 bytes; 1500 - 500 = 1000 just meets
  // the floor.
  const std::vector<PaceCase> cases = {
      {"nothing yet, but the first window is not over", {}, 999, false},
      {"nothing for a whole window", {}, 1000, true},
      {"enough in the first window", {{500, 1000}}, 1000, false},
      {"a fast start does not pay for a dripping end", {{100, 100000}, {1500, 10}, {2000, 10}}, 2200, true},
      {"a drip just below the floor",
       {{200, 190}, {400, 190}, {600, 190}, {800, 190}, {1000, 190}, {1200, 190}},
       1300,
       true},
      {"a steady stream at the floor",
       {{250, 250}, {500, 250}, {750, 250}, {1000, 250}, {1250, 250}, {1500, 250}},
       1600,
       false},
  };
  for (const auto& c : cases) {
    const BodyPace::Time start{};
    BodyPace pace({.bytes_per_second = 1000, .window = milliseconds(1000)}, start);
    for (const auto& arrival : c.arrivals) pace.record(arrival.bytes, start + milliseconds(arrival.at_ms));
    EXPECT_EQ(pace.too_slow(start + milliseconds(c.judged_at_ms)), c.too_slow) << c.name;
  }
}

}  // namespace
}  // namespace corvane
