#pragma once

#include <algorithm>
#include <cstddef>
#include <expected>
#include <functional>
#include <iterator>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "http/http_types.hpp"
#include "release/release_list_stop.hpp"

namespace corvane {

/// Pulls the next bytes of a body into the buffer and says how many; 0 means
/// the body is complete.
using BodyPull = std::function<std::expected<std::size_t, HttpFailure>(std::span<char>)>;

/// A message quotes at most this many characters of a value, so a hostile
/// value cannot turn a one-line failure into megabytes of text.
inline constexpr std::size_t MAX_QUOTED_CHARACTERS = 100;

inline bool is_json_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

/// A body as nlohmann's parser pulls it (through JsonBodyIterator), byte by
/// byte out of a buffer refilled from `pull`, never more than `limit` bytes.
/// The bytes are gone by the time a fault needs its position, so lines are
/// counted as they pass: the parser reports a fault at most one byte before
/// what it has taken, so the last two line starts are all we need.
//
// nlohmann keeps every byte since the start of the last string or number
// (to quote it in a message), white space included, and spells a line feed
// there as eight characters; a list padded with megabytes of white space
// would cost that much memory. Once that token text is past what a message
// quotes anyway, a run of white space between tokens reaches the parser as
// one space, which changes neither the parse nor any message. Strings are
// followed (quotes and escapes) so their spaces stay.
//
// White space is not all it keeps: it only starts afresh at a string or a
// number, so brackets, commas and literals pile up too ("[],[],..."), and a
// fault after a long token copies that text several times over into its
// message. So the stream also bounds what nlohmann can hold: no value (a
// string's raw text between its quotes, a number, a literal) and no stretch
// outside strings and numbers may pass `token_limit` bytes.
class JsonBodyStream {
 public:
  /// Reads through `pull` (which must outlive the stream), refusing to hand
  /// over more than `limit` bytes, or a value or a stretch without a string
  /// or number longer than `token_limit` bytes. A bound passed or a read
  /// failure stops reading in `stop` (which must outlive the stream too).
  JsonBodyStream(const BodyPull& pull, std::size_t limit, std::size_t token_limit, ListStop& stop);

  /// True when the body is complete, broke off or passed a bound; the
  /// latter two are told by the stop.
  bool at_end() {
    if (next_ != end_ && consumed_ < limit_ && !trimming_) [[likely]]
      return false;
    return at_end_slow();
  }
  /// The next byte; only when not at_end().
  char peek() const { return buffer_[next_]; }
  /// Hands the next byte over; only when not at_end().
  void advance() {
    char c = buffer_[next_++];
    ++delivered_;
    last_ = c;
    if (space_stands_in_) {
      c = stood_in_for_;
      space_stands_in_ = false;
    }
    take(c);
    if (in_string_) {
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == '"') {
        in_string_ = false;
      }
    } else if (c == '"') {
      in_string_ = true;
      token_characters_ = 0;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      // At most where nlohmann starts a number, so the count never exceeds
      // what it holds.
      token_characters_ = 0;
    }
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++token_characters_;
    after_white_space_ = !in_string_ && is_json_white_space(c);
    trimming_ = !in_string_ && token_characters_ > MAX_QUOTED_CHARACTERS;
    measure(c);
  }

  /// Bytes of the body taken so far.
  std::size_t consumed() const { return consumed_; }
  /// The byte the parser took last.
  char last() const { return last_; }
  /// Where the body offset `offset` (at most one byte before consumed()) lies.
  TextPosition position_at(std::size_t offset) const {
    offset = std::min(offset, consumed_);
    if (offset >= line_start_) return {line_, offset - line_start_};
    return {line_ - 1, offset - std::min(offset, previous_line_start_)};
  }
  /// Where an offset counted in the bytes the parser was given lies in the
  /// body.
  // White space is only ever dropped before a byte is handed over, so the
  // parser's last byte is also the last one taken from the body.
  TextPosition position_of_parser_offset(std::size_t offset) const {
    if (offset >= delivered_) return position_at(consumed_);
    return position_at(consumed_ - std::min(consumed_, delivered_ - offset));
  }
  /// Just past the first byte that is not white space, where the top-level
  /// value begins.
  TextPosition first_value() const { return first_value_; }

 private:
  bool at_end_slow();
  bool refill();
  // Hands the parser nothing more, for `reason`.
  void stop_reading(ListStopReason reason, std::string detail = {}) {
    ended_ = true;
    next_ = end_ = 0;
    stop_.stop(reason, std::move(detail));
  }

  // Follows a byte the parser was given (after `in_string_` took it) through
  // the values it belongs to. A byte in a string or a bare run (number or
  // literal) lengthens that value; every byte outside strings and numbers,
  // literals included, is also text nlohmann keeps until the next string or
  // number starts.
  void measure(char c) {
    const bool was_bare = in_bare_;
    in_bare_ = false;
    if (in_string_) {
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
    was_in_string_ = in_string_;
    if (value_bytes_ > token_limit_ || loose_bytes_ > token_limit_) [[unlikely]] {
      stop_reading(value_bytes_ > token_limit_ ? ListStopReason::value_too_long
                                               : ListStopReason::too_long_without_value);
    }
  }

  static bool is_json_structural(char c) {
    return c == '[' || c == ']' || c == '{' || c == '}' || c == ':' || c == ',' || c == '"';
  }

  // Counts a byte of the body, whether or not the parser gets to see it.
  void take(char c) {
    ++consumed_;
    if (c == '\n') {
      ++line_;
      previous_line_start_ = line_start_;
      line_start_ = consumed_;
    }
    if (!first_value_seen_ && !is_json_white_space(c)) {
      first_value_seen_ = true;
      first_value_ = position_at(consumed_);
    }
  }

  const BodyPull& pull_;
  const std::size_t limit_;
  const std::size_t token_limit_;
  ListStop& stop_;
  std::vector<char> buffer_;
  std::size_t next_ = 0;
  std::size_t end_ = 0;
  std::size_t consumed_ = 0;
  std::size_t delivered_ = 0;
  bool in_string_ = false;
  bool escaped_ = false;
  // Characters nlohmann holds at least, since the last string or number.
  std::size_t token_characters_ = 0;
  // What measure() knows of the value being read.
  bool was_in_string_ = false;
  bool in_bare_ = false;
  bool in_number_ = false;
  std::size_t value_bytes_ = 0;
  std::size_t loose_bytes_ = 0;
  bool after_white_space_ = false;
  bool trimming_ = false;
  bool space_stands_in_ = false;
  char stood_in_for_ = ' ';
  char last_ = ' ';
  std::size_t line_ = 1;
  std::size_t line_start_ = 0;
  std::size_t previous_line_start_ = 0;
  bool first_value_seen_ = false;
  TextPosition first_value_;
  // The body is complete, or reading stopped in it.
  bool ended_ = false;
};

/// What nlohmann's iterator input needs of an iterator over a JsonBodyStream:
/// dereference, increment and comparison with the end; a default-constructed
/// one is the end.
class JsonBodyIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = char;

  JsonBodyIterator() = default;
  explicit JsonBodyIterator(JsonBodyStream& stream) : stream_(&stream) {}

  char operator*() const { return stream_->peek(); }
  JsonBodyIterator& operator++() {
    stream_->advance();
    return *this;
  }
  JsonBodyIterator operator++(int) {
    JsonBodyIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const JsonBodyIterator& other) const { return at_end() == other.at_end(); }

 private:
  bool at_end() const { return stream_ == nullptr || stream_->at_end(); }

  JsonBodyStream* stream_ = nullptr;
};

}  // namespace corvane
