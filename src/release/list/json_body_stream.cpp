#include "release/list/json_body_stream.hpp"

#include <algorithm>

namespace corvane {
namespace {

constexpr std::size_t PULL_SIZE = std::size_t{64} * 1024;

}  // namespace

std::optional<BodyCutOff::Reason> TokenMeter::take(char c, bool in_string) {
  // A byte in a string or a bare run (number or literal) lengthens that
  // value; every byte outside strings and numbers, literals included, is
  // also text nlohmann keeps until the next string or number starts.
  const bool was_bare = in_bare_;
  in_bare_ = false;
  if (in_string) {
    // The opening quote resets the count and is not part of the raw text.
    if (c == '"' && !was_in_string_) {
      value_bytes_ = 0;
      loose_bytes_ = 0;
      in_number_ = false;
    } else {
      ++value_bytes_;
    }
  } else if (!was_in_string_ && !is_json_white_space(c) && !is_json_structural(c)) {
    in_bare_ = true;
    if (!was_bare) {
      value_bytes_ = 0;
      in_number_ = c == '-' || (c >= '0' && c <= '9');
      if (in_number_) loose_bytes_ = 0;
    }
    ++value_bytes_;
    if (!in_number_) ++loose_bytes_;
  } else {
    // A closing quote, white space or structure.
    if (was_in_string_) value_bytes_ = 0;
    if (!was_in_string_) ++loose_bytes_;
    in_number_ = false;
  }
  was_in_string_ = in_string;
  if (value_bytes_ > limit_) return BodyCutOff::Reason::value_too_long;
  if (loose_bytes_ > limit_) return BodyCutOff::Reason::too_long_without_value;
  return std::nullopt;
}

JsonBodyStream::JsonBodyStream(const BodyPull& pull, std::size_t limit, std::size_t token_limit)
    : pull_(pull), limit_(limit), buffer_(PULL_SIZE), meter_(token_limit) {}

bool JsonBodyStream::at_end_slow() {
  for (;;) {
    if (space_stands_in_) return false;
    if (next_ == end_ && !refill()) return true;
    if (lines_.consumed() == limit_) {
      cut_off(BodyCutOff::Reason::too_large);
      return true;
    }
    if (!text_.trimming() || !is_json_white_space(buffer_[next_])) return false;
    if (!text_.after_white_space()) {
      // The run's first byte still separates tokens ("1 2"); the rest are
      // dropped here, before the next byte is handed over.
      stood_in_for_ = buffer_[next_];
      buffer_[next_] = ' ';
      space_stands_in_ = true;
      return false;
    }
    lines_.take(buffer_[next_++]);
  }
}

bool JsonBodyStream::refill() {
  if (ended_) return false;
  next_ = end_ = 0;
  // One byte past the limit is enough to know the body is too large, and
  // asking for no more stops a compressed bomb from being inflated further.
  const std::size_t room = limit_ - lines_.consumed();
  const std::size_t wanted = room >= buffer_.size() ? buffer_.size() : room + 1;
  auto got = pull_(std::span<char>(buffer_.data(), wanted));
  if (!got) {
    // A stalled body is told apart from one that broke off: the timeout's
    // text stands alone.
    cut_off(got.error().kind == HttpFailureKind::timed_out ? BodyCutOff::Reason::read_timed_out
                                                           : BodyCutOff::Reason::read_failed,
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
