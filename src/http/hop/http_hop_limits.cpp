#include "http/hop/http_hop_limits.hpp"

#include "http/hop/http_failure.hpp"

namespace corvane {

HopLimits::HopLimits(const HttpSettings& settings, std::optional<MinimumSpeed> minimum_speed,
                     std::optional<RequestDeadline> deadline, Time body_start_left)
    : inactivity_limit_(settings.inactivity_timeout),
      head_limit_(settings.head_timeout),
      body_start_limit_(settings.body_start_timeout),
      body_start_left_(body_start_left),
      deadline_(deadline),
      minimum_speed_(minimum_speed) {}

void HopLimits::connection_made(Time now) {
  if (connected_) return;
  connected_ = true;
  last_arrival_ = now;
  request_sent_ = now;
}

void HopLimits::arrived(Time now) {
  last_arrival_ = now;
  if (!connected_) request_sent_ = now;
  connected_ = true;
}

void HopLimits::head_line_arrived(Time now, bool delivers) {
  arrived(now);
  if (delivers && minimum_speed_) pace_.emplace(*minimum_speed_, now);
}

void HopLimits::body_arrived(std::size_t bytes, Time now) {
  if (bytes > 0) body_begun_ = true;
  arrived(now);
  if (pace_) pace_->record(bytes, now);
}

std::optional<HopLimit> HopLimits::passed(WallTime wall, Time now, bool head_pending) const {
  if (past_deadline(wall)) return HopLimit::deadline;
  // Redirects whose heads each come just inside the head's limit would
  // otherwise hold a request for as many limits as there are hops, and a
  // final head could still be followed by a silence before any body.
  if (!body_begun_ && now >= body_start_left_) return HopLimit::body_start;
  // Before the connection is made, the connection phase has its own bound.
  // (The floor is judged only after a head, so only once connected.)
  if (!connected_) return std::nullopt;
  // A silence as long as the floor's window is below the floor too; it is
  // told as what it is, and the user can tell a dead link from a slow one.
  if (now - last_arrival_ >= inactivity_limit_) return HopLimit::inactivity;
  if (pace_ && pace_->too_slow(now)) return HopLimit::speed_floor;
  // A head that trickles in just often enough to dodge the inactivity limit
  // would otherwise hold the hop for as long as 64 KiB takes to arrive.
  if (head_pending && now - request_sent_ >= head_limit_) return HopLimit::head;
  return std::nullopt;
}

HttpFailure HopLimits::head_failure(HopLimit limit, const std::optional<std::string>& shown) const {
  switch (limit) {
    case HopLimit::deadline:
      // NOLINTNEXTLINE(bugprone-unchecked-optional-access): only a set deadline passes
      return {HttpFailureKind::timed_out, transport_failure(shown, deadline_passed(deadline_->length))};
    case HopLimit::inactivity:
      return {HttpFailureKind::timed_out, transport_failure(shown, nothing_arrived(inactivity_limit_))};
    case HopLimit::head:
      return {HttpFailureKind::timed_out, transport_failure(shown, head_not_complete(head_limit_))};
    case HopLimit::body_start:
      return {HttpFailureKind::timed_out, transport_failure(shown, body_not_begun(body_start_limit_))};
    case HopLimit::speed_floor:
      // The floor is judged only once a head was delivered.
      break;
  }
  return body_failure(limit);
}

HttpFailure HopLimits::body_failure(HopLimit limit) const {
  switch (limit) {
    case HopLimit::deadline:
      // NOLINTNEXTLINE(bugprone-unchecked-optional-access): only a set deadline passes
      return body_past_deadline(deadline_->length);
    case HopLimit::body_start:
      return body_start_passed(body_start_limit_);
    case HopLimit::speed_floor:
      // NOLINTNEXTLINE(bugprone-unchecked-optional-access): only a set floor passes
      return body_too_slow(pace_->floor());
    case HopLimit::inactivity:
      return body_silent(inactivity_limit_);
    case HopLimit::head:
      break;
  }
  // Bodies are read only after a complete head, so this is not reached;
  // should it be, it must not pass for the end of the body.
  return {HttpFailureKind::timed_out, transport_failure(std::nullopt, head_not_complete(head_limit_))};
}

}  // namespace corvane
