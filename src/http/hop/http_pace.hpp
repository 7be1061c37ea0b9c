#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

#include "http/http_types.hpp"

namespace corvane {

/// Time counted against the service: it runs only while we wait on the
/// network for the service, so time in which our own side holds the
/// transfer up (the caller writing the image, the progress line, the
/// channel) is never taken for the service being slow or silent.
class ServiceClock {
 public:
  using Clock = std::chrono::steady_clock;
  /// Service time since the clock was made.
  using Time = Clock::duration;

  /// A wait on the service begins.
  void run(Clock::time_point wall);
  /// The wait is over; our own side has the transfer again.
  void stop(Clock::time_point wall);
  /// Service time at this moment of the wall clock.
  Time at(Clock::time_point wall) const;

 private:
  Time counted_{};
  std::optional<Clock::time_point> running_since_;
};

/// Judges a body against a minimum speed, on the service's clock: too slow
/// once fewer than bytes_per_second × window bytes arrived over the last
/// window. Nothing is judged before one window has passed since the body
/// began.
class BodyPace {
 public:
  using Time = ServiceClock::Time;

  BodyPace(MinimumSpeed floor, Time body_start);

  void record(std::size_t bytes, Time now);
  bool too_slow(Time now) const;
  const MinimumSpeed& floor() const { return floor_; }

 private:
  struct Sample {
    Time at;
    std::uint64_t total;  // bytes received up to `at`
  };

  MinimumSpeed floor_;
  Time start_;
  std::uint64_t total_ = 0;
  // Exact totals at increasing times, at most a small fraction of a window
  // apart, so the count over the last window errs on the lenient side by
  // that fraction only.
  std::deque<Sample> samples_;
};

}  // namespace corvane
