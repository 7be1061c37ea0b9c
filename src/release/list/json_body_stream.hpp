#pragma once

#include <algorithm>
#include <cstddef>
#include <expected>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "http/http_types.hpp"
#include "http/obstacle.hpp"

namespace corvane {

/// Pulls the next bytes of a body into the buffer and says how many; 0 means
/// the body is complete.
using BodyPull = std::function<std::expected<std::size_t, HttpFailure>(std::span<char>)>;

/// A message quotes at most this many characters of a value, so a hostile
/// value cannot turn a one-line failure into megabytes of text.
inline constexpr std::size_t MAX_QUOTED_CHARACTERS = 100;

inline bool is_json_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

/// Lines count from 1, columns count bytes within the line.
struct TextPosition {
  std::size_t line = 1;
  std::size_t column = 0;
};

/// Why the body stopped handing bytes over before it was complete.
struct BodyCutOff {
  enum class Reason {
    /// One byte more than the size limit arrived.
    too_large,
    /// A value ran one byte past the token limit.
    value_too_long,
    /// The bytes between two strings or numbers ran one byte past the token
    /// limit.
    too_long_without_value,
    /// The body stalled; the detail is the read failure's text.
    read_timed_out,
    /// The body broke off otherwise; the detail is the read failure's text.
    read_failed,
  };
  Reason reason = Reason::too_large;
  std::string detail;
};

/// Where the bytes of a body lie in its text. The bytes are gone by the time
/// a fault needs its position, so lines are counted as they pass: the parser
/// reports a fault at most one byte before what it has taken, so the last
/// two line starts are all it needs.
class TextLines {
 public:
  /// Counts a byte of the body, whether or not the parser gets to see it.
  void take(char c) {
    ++consumed_;
    if (c == '\n') {
      ++line_;
      previous_line_start_ = line_start_;
      line_start_ = consumed_;
    }
    if (!first_value_ && !is_json_white_space(c)) first_value_ = position_at(consumed_);
  }
  std::size_t consumed() const { return consumed_; }
  /// Where the body offset `offset` (at most one byte before consumed()) lies.
  TextPosition position_at(std::size_t offset) const {
    offset = std::min(offset, consumed_);
    if (offset >= line_start_) return {line_, offset - line_start_};
    return {line_ - 1, offset - std::min(offset, previous_line_start_)};
  }
  /// Just past the first byte that is not white space.
  TextPosition first_value() const { return first_value_.value_or(TextPosition{}); }

 private:
  std::size_t consumed_ = 0;
  std::size_t line_ = 1;
  std::size_t line_start_ = 0;
  std::size_t previous_line_start_ = 0;
  std::optional<TextPosition> first_value_;
};

/// Follows the bytes the parser is given for what nlohmann holds of them:
/// whether they are in a string, and how long the text it keeps has grown.
//
// nlohmann keeps every byte since the start of the last string or number
// (to quote it in a message), white space included, and spells a line feed
// there as eight characters; a list padded with megabytes of white space
// would cost that much memory. Once that token text is past what a message
// quotes anyway, a run of white space between tokens reaches the parser as
// one space, which changes neither the parse nor any message. Strings are
// followed (quotes and escapes) so their spaces stay.
class TokenText {
 public:
  void take(char c) {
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
      characters_ = 0;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      // At most where nlohmann starts a number, so the count never exceeds
      // what it holds.
      characters_ = 0;
    }
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters_;
    after_white_space_ = !in_string_ && is_json_white_space(c);
    trimming_ = !in_string_ && characters_ > MAX_QUOTED_CHARACTERS;
  }
  bool in_string() const { return in_string_; }
  /// White space between tokens may be squeezed now.
  bool trimming() const { return trimming_; }
  bool after_white_space() const { return after_white_space_; }

 private:
  bool in_string_ = false;
  bool escaped_ = false;
  // Characters nlohmann holds at least, since the last string or number.
  std::size_t characters_ = 0;
  bool after_white_space_ = false;
  bool trimming_ = false;
};

/// Bounds what nlohmann can hold. White space is not all it keeps: it only
/// starts afresh at a string or a number, so brackets, commas and literals
/// pile up too ("[],[],..."), and a fault after a long token copies that text
/// several times over into its message. So no value (a string's raw text
/// between its quotes, a number, a literal) and no stretch outside strings
/// and numbers may pass `limit` bytes.
class TokenMeter {
 public:
  explicit TokenMeter(std::size_t limit) : limit_(limit) {}
  /// Follows a byte the parser was given (`in_string` as TokenText left it
  /// after the byte) through the values it belongs to; says which bound it
  /// passed, if one.
  std::optional<BodyCutOff::Reason> take(char c, bool in_string);

 private:
  static bool is_json_structural(char c) {
    return c == '[' || c == ']' || c == '{' || c == '}' || c == ':' || c == ',' || c == '"';
  }

  const std::size_t limit_;
  bool was_in_string_ = false;
  bool in_bare_ = false;
  bool in_number_ = false;
  std::size_t value_bytes_ = 0;
  std::size_t loose_bytes_ = 0;
};

/// A body as nlohmann's parser pulls it (through JsonBodyIterator), byte by
/// byte out of a buffer refilled from `pull`, never more than `limit` bytes,
/// and no value or stretch without a string or number past `token_limit`.
/// A bound passed or a read failure ends what it hands over, and it keeps
/// why (cut_off()) for the reader to report.
class JsonBodyStream {
 public:
  /// Reads through `pull`, which must outlive the stream.
  JsonBodyStream(const BodyPull& pull, std::size_t limit, std::size_t token_limit);

  /// True when the body is complete, broke off or passed a bound; the
  /// latter two are told by cut_off().
  bool at_end() {
    if (next_ != end_ && lines_.consumed() < limit_ && !text_.trimming()) [[likely]]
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
    lines_.take(c);
    text_.take(c);
    if (auto passed = meter_.take(c, text_.in_string())) [[unlikely]]
      cut_off(*passed);
  }

  /// Why the body ended before it was complete; nothing when it did not.
  const std::optional<BodyCutOff>& cut_off() const { return cut_off_; }
  /// Bytes of the body taken so far.
  std::size_t consumed() const { return lines_.consumed(); }
  /// The byte the parser took last.
  char last() const { return last_; }
  TextPosition position_at(std::size_t offset) const { return lines_.position_at(offset); }
  /// Where an offset counted in the bytes the parser was given lies in the
  /// body.
  // White space is only ever dropped before a byte is handed over, so the
  // parser's last byte is also the last one taken from the body.
  TextPosition position_of_parser_offset(std::size_t offset) const {
    const std::size_t consumed = lines_.consumed();
    if (offset >= delivered_) return position_at(consumed);
    return position_at(consumed - std::min(consumed, delivered_ - offset));
  }
  /// Just past the first byte that is not white space, where the top-level
  /// value begins.
  TextPosition first_value() const { return lines_.first_value(); }

 private:
  bool at_end_slow();
  bool refill();
  // Hands the parser nothing more; the one place the body's end is set.
  void cut_off(BodyCutOff::Reason reason, std::string detail = {}) {
    ended_ = true;
    next_ = end_ = 0;
    if (!cut_off_) cut_off_ = BodyCutOff{.reason = reason, .detail = std::move(detail)};
  }

  const BodyPull& pull_;
  const std::size_t limit_;
  std::vector<char> buffer_;
  std::size_t next_ = 0;
  std::size_t end_ = 0;
  std::size_t delivered_ = 0;
  TextLines lines_;
  TokenText text_;
  TokenMeter meter_;
  bool space_stands_in_ = false;
  char stood_in_for_ = ' ';
  char last_ = ' ';
  // The body is complete, or reading stopped in it.
  bool ended_ = false;
  std::optional<BodyCutOff> cut_off_;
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
