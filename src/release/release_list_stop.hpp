#pragma once

#include <cstddef>
#include <string>
#include <utility>

namespace corvane {

/// Lines count from 1, columns count bytes within the line.
struct TextPosition {
  std::size_t line = 1;
  std::size_t column = 0;
};

/// Why reading the release list stopped.
enum class ListStopReason {
  /// Still reading.
  reading,
  /// The list closed and only white space followed it.
  list_ended,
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
  /// The top-level value is not an array; the detail names what it is, at
  /// the value's first byte.
  not_a_list,
  /// A container opened 128 levels deep, at its bracket.
  too_deep,
  /// The document is not JSON, or something other than white space follows
  /// the list; the detail is the reason, at where it was found.
  malformed,
  /// The JSON reader threw; the detail is what it said.
  reader_threw,
};

/// Where reading the release list stopped and why, set once by whichever
/// part stops it: the body (a bound, a read failure), the reader of the
/// list's events (a top level that is not a list, too deep, a malformed
/// document) or the caller (a clean end, a throw).
class ListStop {
 public:
  bool stopped() const { return reason_ != ListStopReason::reading; }
  /// Records why reading stopped, unless it already had: the first cause is
  /// the one that explains the rest, as a body cut off by a bound looks to
  /// the parser like a document that ended early.
  void stop(ListStopReason reason, std::string detail = {}, TextPosition where = {}) {
    if (stopped()) return;
    reason_ = reason;
    detail_ = std::move(detail);
    where_ = where;
  }

  ListStopReason reason() const { return reason_; }
  const std::string& detail() const { return detail_; }
  TextPosition where() const { return where_; }

 private:
  ListStopReason reason_ = ListStopReason::reading;
  std::string detail_;
  TextPosition where_;
};

}  // namespace corvane
