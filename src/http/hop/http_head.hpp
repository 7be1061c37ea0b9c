#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/hop/transport_fault.hpp"
#include "http/http_types.hpp"

namespace corvane {

struct HeaderField {
  std::string name;
  std::string value;
};

/// First field with this name (any case), trimmed; nothing when absent or
/// when the value holds a byte other than tab, space or visible ASCII.
std::optional<std::string> find_header(const std::vector<HeaderField>& fields, std::string_view name);

/// Every field with this name (any case), trimmed and joined with ", " as
/// one list, in the head's order; a field whose value holds a byte other
/// than tab, space or visible ASCII is left out. Nothing when none is left.
std::optional<std::string> join_header(const std::vector<HeaderField>& fields, std::string_view name);

/// Removes every field with this name (any case).
void erase_fields(std::vector<HeaderField>& fields, std::string_view name);

/// What the transfer does with a response, as far as its head tells.
enum class HeadDecision {
  pending,         // the final head is not complete yet
  deliver,         // the body is the caller's
  redirect,        // follow the Location field
  failure_status,  // status 400 or above: the body is not read
  failure,         // the head itself is unacceptable; see fault()
};

/// Reads response heads line by line, as the transfer hands them over, and
/// decides what to do with the response. The status comes only from the first
/// line of each head, so a field that looks like a status line is just a
/// field; interim (1xx) heads are read and forgotten. A folded line (one that
/// begins with a space or tab) fails the head as a bad header.
class ResponseHead {
 public:
  /// Takes one line with its line ending. Lines after the decision (trailers)
  /// are ignored.
  HeadDecision take_line(std::string_view line);

  /// The transfer ended, or body bytes arrived, before a final head: decides
  /// failure unless a decision was already made.
  void end_early();

  /// Compares the final status with the one the transfer parsed itself; a
  /// difference is a failure.
  void confirm_status(long from_transfer);

  HeadDecision decision() const { return decision_; }
  /// A Transfer-Encoding field names chunked, so the body ends with its
  /// last chunk rather than with the connection.
  bool declares_chunked() const;
  /// A Transfer-Encoding field names any coding at all, identity included.
  bool declares_transfer_coding() const;
  bool saw_interim_head() const { return last_interim_status_ != 0; }
  long status() const { return status_; }
  std::vector<HeaderField>& fields() { return fields_; }
  const std::vector<HeaderField>& fields() const { return fields_; }
  /// Why the head failed; meaningful only when decision() is failure.
  const TransportFault& fault() const { return fault_; }

 private:
  HeadDecision fail(TransportFault fault);
  HeadDecision take_status_line(std::string_view line);
  HeadDecision end_of_head();
  bool settle_content_length();
  std::optional<TransportFault> framing_fault() const;

  HeadDecision decision_ = HeadDecision::pending;
  bool at_head_start_ = true;
  long status_ = 0;
  long last_interim_status_ = 0;
  std::size_t bytes_seen_ = 0;
  std::vector<HeaderField> fields_;
  TransportFault fault_;
};

}  // namespace corvane
