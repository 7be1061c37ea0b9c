#include "release/json_body_stream.hpp"

#include <algorithm>

namespace corvane {
namespace {

constexpr std::size_t PULL_SIZE = std::size_t{64} * 1024;

}  // namespace

JsonBodyStream::JsonBodyStream(const BodyPull& pull, std::size_t limit, std::size_t token_limit)
    : pull_(pull), limit_(limit), token_limit_(token_limit), buffer_(PULL_SIZE) {}

bool JsonBodyStream::at_end_slow() {
  for (;;) {
    if (space_stands_in_) return false;
    if (next_ == end_ && !refill()) return true;
    if (consumed_ == limit_) {
      state_ = State::too_large;
      next_ = end_ = 0;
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
  if (state_ != State::reading) return false;
  next_ = end_ = 0;
  // One byte past the limit is enough to know the body is too large, and
  // asking for no more stops a compressed bomb from being inflated further.
  const std::size_t room = limit_ - consumed_;
  const std::size_t wanted = room >= buffer_.size() ? buffer_.size() : room + 1;
  auto got = pull_(std::span<char>(buffer_.data(), wanted));
  if (!got) {
    read_failure_ = std::move(got.error());
    state_ = State::failed;
    return false;
  }
  if (*got == 0) {
    state_ = State::complete;
    return false;
  }
  end_ = std::min(*got, wanted);
  return true;
}

}  // namespace corvane
