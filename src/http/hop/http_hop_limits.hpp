#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "http/hop/http_pace.hpp"
#include "http/http_types.hpp"
#include "http/obstacle.hpp"

namespace corvane {

/// When a whole request must be over, and how it was set.
struct RequestDeadline {
  std::chrono::steady_clock::time_point at;
  std::chrono::milliseconds length;
};

/// Which of a hop's time limits ended it.
enum class HopLimit {
  /// The request's deadline, on the wall clock.
  deadline,
  /// The request's time to its body's first byte.
  body_start,
  /// The body's minimum speed.
  speed_floor,
  /// The time since anything last arrived.
  inactivity,
  /// The time the head takes from the request going out.
  head,
};

/// One hop's time limits, judged on the times it is given: the request's
/// deadline on the wall clock, the others on the service's clock, so a
/// caller holding the body up between reads is never taken for a slow or
/// silent service. Knows nothing of the network; the transfer tells it what
/// arrived and when.
class HopLimits {
 public:
  using Time = ServiceClock::Time;
  using WallTime = std::chrono::steady_clock::time_point;

  /// `body_start_left`: what the request had left, when this hop began, of
  /// its time to the body's first byte, as a time on this hop's service clock.
  HopLimits(const HttpSettings& settings, std::optional<MinimumSpeed> minimum_speed,
            std::optional<RequestDeadline> deadline, Time body_start_left);

  /// The connection is made and the request has gone out; the limits after
  /// the connection phase count from here. Only the first call counts.
  void connection_made(Time now);
  bool connected() const { return connected_; }
  /// A line of the head arrived; `delivers` when it made the head final with
  /// a body for the caller, which starts the speed floor's count.
  void head_line_arrived(Time now, bool delivers);
  /// Body bytes arrived (possibly none).
  void body_arrived(std::size_t bytes, Time now);

  /// The first limit passed at these times, in the order they are judged;
  /// nothing while every limit holds.
  std::optional<HopLimit> passed(WallTime wall, Time now, bool head_pending) const;

  /// What a request that ended at `limit` before its head was final says:
  /// the transport shape after `shown`.
  HttpFailure head_failure(HopLimit limit, const std::optional<std::string>& shown) const;
  /// What a body read that ended at `limit` says.
  HttpFailure body_failure(HopLimit limit) const;

  /// Whether the request's deadline has passed at `wall`.
  bool past_deadline(WallTime wall) const { return deadline_ && wall >= deadline_->at; }
  const std::optional<RequestDeadline>& deadline() const { return deadline_; }

 private:
  void arrived(Time now);

  std::chrono::milliseconds inactivity_limit_;
  std::chrono::milliseconds head_limit_;
  std::chrono::milliseconds body_start_limit_;
  Time body_start_left_;
  std::optional<RequestDeadline> deadline_;
  std::optional<MinimumSpeed> minimum_speed_;
  std::optional<BodyPace> pace_;
  bool body_begun_ = false;
  bool connected_ = false;
  Time last_arrival_{};
  // When the connection was made and the request went out.
  Time request_sent_{};
};

}  // namespace corvane
