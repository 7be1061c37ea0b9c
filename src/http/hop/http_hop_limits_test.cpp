/*
 * Drives HopLimits with made-up times and checks which limit it reports and in what words. One
 * table replays connection, head and body events on the service clock, then asks passed() once at
 * a chosen moment, with the wall clock given separately. The other table asks for each limit's
 * failure text before the head and in the body. Both start from the same short, round limits, so a
 * case can sit exactly on a limit or one millisecond before it without any sleeping.
 */
#include "http/hop/http_hop_limits.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

using std::chrono::milliseconds;

// Limits: nothing for 1 s, a head within 2 s of the request, the body's
// first byte within 3 s of the hop's start, 1 KiB/s over 1 s once the head
// is final, and the whole request within 1.5 s of wall time.
HopLimits limits_at_start(std::chrono::steady_clock::time_point wall_start) {
  HttpSettings settings;
  settings.inactivity_timeout = milliseconds(1000);
  settings.head_timeout = milliseconds(2000);
  settings.body_start_timeout = milliseconds(3000);
  // The last argument is a point on the hop's service clock, which starts at zero here, so the
  // whole 3 s are left. The deadline carries its length beside its time because the failure text
  // quotes the length.
  return HopLimits(settings, MinimumSpeed{1024, milliseconds(1000)},
                   RequestDeadline{wall_start + milliseconds(1500), milliseconds(1500)}, milliseconds(3000));
}

// One call on HopLimits at a service-clock time; bytes matters only for a body event.
struct Event {
  enum What { connected, head_line, final_head, body } what;
  int at_ms;
  std::size_t bytes = 0;
};

// The events are replayed in the order written, so their times must rise; an empty passed means
// that every limit still holds.
struct LimitCase {
  std::string name;
  std::vector<Event> events;
  int judged_at_ms;
  std::optional<HopLimit> passed;
  // The wall clock since the request began: the deadline's alone, so the
  // other cases leave it at the start.
  int wall_ms = 0;
};

TEST(HopLimits, EachLimitPassesOnlyWhenItsOwnTimeIsSpent) {
  using enum Event::What;
  // Some cases let two limits pass at once to pin the order. With the last bytes at 100 and
  // judgement at 1100, the silence is 1000 ms and the window holds no new byte, yet inactivity is
  // reported, not the floor. In the dripping body the window from 300 to 1300 gained 40 - 10 = 30
  // bytes where 1024 are required, while the silence is only 100 ms, so the floor is what passes.
  const std::vector<LimitCase> cases = {
      {"before the connection, only the body's start is judged", {}, 2999, std::nullopt},
      {"the body's first byte is due even when no connection was made", {}, 3000, HopLimit::body_start},
      {"silence just short of the limit", {{connected, 0}}, 999, std::nullopt},
      {"silence for the whole limit after connecting", {{connected, 0}}, 1000, HopLimit::inactivity},
      {"head lines that dodge the inactivity limit still meet the head's",
       {{connected, 0}, {head_line, 600}, {head_line, 1200}, {head_line, 1800}},
       2000,
       HopLimit::head},
      {"the first line counts as the request going out when curl did not say so",
       {{head_line, 500}, {head_line, 1000}, {head_line, 1500}, {head_line, 2000}},
       2499,
       std::nullopt},
      {"and the head's limit counts from it",
       {{head_line, 500}, {head_line, 1000}, {head_line, 1500}, {head_line, 2000}},
       2500,
       HopLimit::head},
      {"a final head is no longer held to the head's limit",
       {{connected, 0}, {head_line, 600}, {head_line, 1200}, {final_head, 1800}, {body, 2200, 100000}},
       2500,
       std::nullopt},
      {"a begun body is no longer held to the start's bound",
       {{connected, 0}, {final_head, 500}, {body, 900, 2000}, {body, 1800, 2000}, {body, 2700, 2000}},
       3500,
       std::nullopt},
      {"the body's start is judged before the silence",
       {{connected, 0}, {final_head, 500}},
       3000,
       HopLimit::body_start},
      {"a body dripping below the floor",
       {{connected, 0}, {final_head, 0}, {body, 300, 10}, {body, 600, 10}, {body, 900, 10}, {body, 1200, 10}},
       1300,
       HopLimit::speed_floor},
      {"a silence as long as the inactivity limit is silence, though the floor is not met either",
       {{connected, 0}, {final_head, 0}, {body, 100, 100000}},
       1100,
       HopLimit::inactivity},
      {"the floor's first window opens with the final head, not the connection",
       {{connected, 0}, {head_line, 300}, {head_line, 600}, {final_head, 900}},
       1850,
       std::nullopt},
      {"the deadline just short of passing", {{connected, 0}}, 100, std::nullopt, 1499},
      {"the deadline runs on the wall clock, whatever the service's says",
       {{connected, 0}},
       100,
       HopLimit::deadline,
       1500},
      {"the deadline is judged first", {{connected, 0}}, 1200, HopLimit::deadline, 1500},
  };
  // A fixed time, not the real clock, keeps 1499 and 1500 ms exactly on either side of the
  // deadline.
  const auto wall_start = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  for (const auto& c : cases) {
    // The limits remember what arrived, so each case needs fresh ones.
    HopLimits limits = limits_at_start(wall_start);
    // HopLimits does not track whether the head is complete; its caller must say so at each
    // judgement.
    bool head_pending = true;
    for (const auto& event : c.events) {
      const HopLimits::Time at = milliseconds(event.at_ms);
      switch (event.what) {
        case connected:
          limits.connection_made(at);
          break;
        case head_line:
          limits.head_line_arrived(at, false);
          break;
        case final_head:
          limits.head_line_arrived(at, true);
          head_pending = false;
          break;
        case body:
          limits.body_arrived(event.bytes, at);
          break;
      }
    }
    const auto wall = wall_start + milliseconds(c.wall_ms);
    EXPECT_EQ(limits.passed(wall, milliseconds(c.judged_at_ms), head_pending), c.passed) << c.name;
  }
}

struct TextCase {
  HopLimit limit;
  std::string before_head;  // after the URL and ": "
  HttpFailure in_body;
};

TEST(HopLimits, EachLimitNamesItselfAndItsLengthBeforeTheHeadAndInTheBody) {
  // The head and speed floor rows pin the fallbacks: a head limit asked about in a body still
  // gives the transport text, and a floor asked about before the head gives the body's text.
  const std::vector<TextCase> cases = {
      {HopLimit::deadline,
       "Network Error: timed out: no complete answer within 1500 ms",
       {HttpFailureKind::timed_out, "timed out: no complete answer within 1500 ms"}},
      {HopLimit::inactivity,
       "Network Error: timed out waiting for the response: nothing arrived for 1 s",
       {HttpFailureKind::timed_out, "timed out waiting for response data: nothing arrived for 1 s"}},
      {HopLimit::head,
       "Network Error: timed out waiting for the response: no complete response head within 2 s",
       {HttpFailureKind::timed_out,
        "Network Error: timed out waiting for the response: no complete response head within 2 s"}},
      {HopLimit::body_start,
       "Network Error: timed out waiting for the response: the body did not begin within 3 s of the request",
       {HttpFailureKind::timed_out,
        "timed out waiting for response data: the body did not begin within 3 s of the request"}},
      {HopLimit::speed_floor,
       "the download is slower than 1 KiB/s over 1 s",
       {HttpFailureKind::too_slow, "the download is slower than 1 KiB/s over 1 s"}},
  };
  // The real clock does no harm here, as the texts depend on the deadline's length and not on its
  // time.
  HopLimits limits = limits_at_start(std::chrono::steady_clock::now());
  // A delivering head line creates the pace, which body_failure reads for the floor's numbers;
  // without it that optional would be empty.
  limits.head_line_arrived(milliseconds(0), true);
  for (const auto& c : cases) {
    const auto before_head = limits.head_failure(c.limit, std::string("u"));
    EXPECT_EQ(before_head.kind, c.in_body.kind) << c.before_head;
    // The floor's text comes from body_failure, which is not given the URL, so it lacks the "u: "
    // prefix.
    EXPECT_EQ(before_head.text, c.limit == HopLimit::speed_floor ? c.before_head : "u: " + c.before_head);
    const auto in_body = limits.body_failure(c.limit);
    EXPECT_EQ(in_body.kind, c.in_body.kind) << c.in_body.text;
    EXPECT_EQ(in_body.text, c.in_body.text);
  }
}

}  // namespace
}  // namespace corvane
