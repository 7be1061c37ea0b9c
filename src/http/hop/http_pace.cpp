/*
 * Counts the time spent waiting on the service and judges a body's speed on that time.
 * ServiceClock adds up the spans between run and stop, and BodyPace keeps running totals to find
 * what the last window brought.
 */
#include "http/hop/http_pace.hpp"

namespace corvane {
namespace {

constexpr int SAMPLES_PER_WINDOW = 32;

}  // namespace

void ServiceClock::run(Clock::time_point wall) {
  // A second run without a stop keeps the first start, so no waiting time is lost.
  if (!running_since_) running_since_ = wall;
}

void ServiceClock::stop(Clock::time_point wall) {
  if (running_since_) counted_ += wall - *running_since_;
  running_since_.reset();
}

ServiceClock::Time ServiceClock::at(Clock::time_point wall) const {
  return running_since_ ? counted_ + (wall - *running_since_) : counted_;
}

BodyPace::BodyPace(MinimumSpeed floor, Time body_start) : floor_(floor), start_(body_start) {
  samples_.push_back({body_start, 0});
}

void BodyPace::record(std::size_t bytes, Time now) {
  total_ += bytes;
  const auto spacing = floor_.window / SAMPLES_PER_WINDOW;
  // The last sample is overwritten until it lies a full spacing after the one before it, 31 ms for
  // a 1 s window, which bounds the queue however small the reads are.
  if (samples_.size() >= 2 && now - samples_[samples_.size() - 2].at < spacing) {
    samples_.back() = {now, total_};
  } else {
    samples_.push_back({now, total_});
  }
  // Keep one sample at or before the start of the window that ends now.
  while (samples_.size() >= 2 && samples_[1].at <= now - floor_.window) samples_.pop_front();
}

bool BodyPace::too_slow(Time now) const {
  if (now - start_ < floor_.window) return false;
  const auto window_start = now - floor_.window;
  std::uint64_t before = 0;
  for (const auto& sample : samples_) {
    if (sample.at > window_start) break;
    before = sample.total;
  }
  const auto window_ms = static_cast<std::uint64_t>(floor_.window.count());
  const std::uint64_t required = floor_.bytes_per_second * window_ms / 1000;
  return total_ - before < required;
}

}  // namespace corvane
