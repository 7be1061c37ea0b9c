#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "http/hop/http_head.hpp"
#include "http/hop/transport_fault.hpp"
#include "http/http_types.hpp"

namespace corvane {

/// The most header fields one hop takes, interim heads and trailers
/// included: curl keeps no more since 8.14 and fails the transfer on the
/// next, so every version is held to it rather than only the newer ones.
inline constexpr std::size_t FIELD_LIMIT = 5000;

/// One hop's head lines as curl hands them over: counted against
/// FIELD_LIMIT, the final head's framing judged as curl 8.x judges it, and
/// read into a ResponseHead.
class HeadAccount {
 public:
  struct Taken {
    /// The line must stop the hop before the head reads it.
    bool refused = false;
    /// The line decided the head.
    bool decided_now = false;
  };

  Taken take_line(std::string_view line);

  const ResponseHead& head() const { return head_; }
  ResponseHead& head() { return head_; }
  /// Whether any header line came at all.
  bool any_line_seen() const { return line_seen_; }
  /// The fields counted so far, as curl 8.14 counts them.
  std::size_t fields_seen() const { return fields_seen_; }
  /// We refused a field past FIELD_LIMIT.
  bool too_many_fields() const { return too_many_fields_; }
  /// Why the final head's framing was refused, when it was.
  const std::optional<TransportFault>& framing_fault() const { return framing_fault_; }

 private:
  bool count_field(std::string_view line);
  std::optional<TransportFault> find_framing_fault() const;

  ResponseHead head_;
  bool line_seen_ = false;
  bool next_is_status_line_ = true;
  std::size_t fields_seen_ = 0;
  bool too_many_fields_ = false;
  std::optional<TransportFault> framing_fault_;
};

}  // namespace corvane
