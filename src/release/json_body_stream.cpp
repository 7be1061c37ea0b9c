#include "release/json_body_stream.hpp"

#include <algorithm>

namespace corvane {
namespace {

constexpr std::size_t PULL_SIZE = std::size_t{64} * 1024;

}  // namespace

JsonBodyStream::JsonBodyStream(const BodyPull& pull, std::size_t limit, std::size_t token_limit, ListStop& stop)
    : pull_(pull), limit_(limit), token_limit_(token_limit), stop_(stop), buffer_(PULL_SIZE) {}

bool JsonBodyStream::at_end_slow() {
  for (;;) {
    if (space_stands_in_) return false;
    if (next_ == end_ && !refill()) return true;
    if (consumed_ == limit_) {
      stop_reading(ListStopReason::too_large);
      return true;
    }
    if (!trimming_ || !is_json_white_space(buffer_[next_])) return false;
    if (!after_white_space_) {
      // The run's first byte still separates tokens ("1 2"); the rest are
      // dropped here, before the next byte is handed over.
      stood_in_for_ = buffer_[next_];
      buffer_[next_] = ' ';
      space_stands_in_ = true;
      return false;
    }
    take(buffer_[next_++]);
  }
}

bool JsonBodyStream::refill() {
  if (ended_) return false;
  next_ = end_ = 0;
  // One byte past the limit is enough to know the body is too large, and
  // asking for no more stops a compressed bomb from being inflated further.
  const std::size_t room = limit_ - consumed_;
  const std::size_t wanted = room >= buffer_.size() ? buffer_.size() : room + 1;
  auto got = pull_(std::span<char>(buffer_.data(), wanted));
  if (!got) {
    // A stalled body is told apart from one that broke off: the timeout's
    // text stands alone.
    stop_reading(
        got.error().kind == HttpFailureKind::timed_out ? ListStopReason::read_timed_out : ListStopReason::read_failed,
        std::move(got.error().text));
    return false;
  }
  if (*got == 0) {
    // The parser decides whether the document ended with the body.
    ended_ = true;
    return false;
  }
  end_ = std::min(*got, wanted);
  return true;
}

}  // namespace corvane
