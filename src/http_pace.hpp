#pragma once

#include <chrono>
#include <cstdint>
#include <deque>

#include "http.hpp"

namespace corvane {

/// Judges a body against a minimum speed: too slow once fewer than
/// bytes_per_second × window bytes arrived over the last window. Nothing is
/// judged before one window has passed since the body began.
class BodyPace {
 public:
  using Clock = std::chrono::steady_clock;

  BodyPace(MinimumSpeed floor, Clock::time_point body_start);

  void record(std::size_t bytes, Clock::time_point now);
  bool too_slow(Clock::time_point now) const;
  const MinimumSpeed& floor() const { return floor_; }

 private:
  struct Sample {
    Clock::time_point at;
    std::uint64_t total;  // bytes received up to `at`
  };

  MinimumSpeed floor_;
  Clock::time_point start_;
  std::uint64_t total_ = 0;
  // Exact totals at increasing times, at most a small fraction of a window
  // apart, so the count over the last window errs on the lenient side by
  // that fraction only.
  std::deque<Sample> samples_;
};

}  // namespace corvane
