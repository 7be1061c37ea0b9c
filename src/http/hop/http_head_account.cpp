#include "http/hop/http_head_account.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "http/hop/http_failure.hpp"

namespace corvane {
namespace {

std::string_view trim_blanks(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  return value;
}

bool is_blank_line(std::string_view line) { return line.find_first_not_of("\r\n") == std::string_view::npos; }

}  // namespace

// Counts the fields as curl 8.14 does: not status lines, the blank line
// that ends a head, or a folded line, which continues the field before it.
// False once there are more than the hop takes.
bool HeadAccount::count_field(std::string_view line) {
  if (line.empty()) return true;
  line_seen_ = true;
  if (is_blank_line(line)) {
    // Another head may follow an interim one; take_line() knows once the
    // head was final.
    next_is_status_line_ = true;
  } else if (next_is_status_line_) {
    next_is_status_line_ = false;
  } else if (line.front() != ' ' && line.front() != '\t') {
    ++fields_seen_;
  }
  return fields_seen_ <= FIELD_LIMIT;
}

HeadAccount::Taken HeadAccount::take_line(std::string_view line) {
  if (!count_field(line)) {
    too_many_fields_ = true;
    return {.refused = true};
  }
  const bool was_pending = head_.decision() == HeadDecision::pending;
  if (was_pending && head_.status() >= 200 && is_blank_line(line)) {
    // The end of a final head, whatever its status: curl 8.x judges the
    // framing of every one.
    framing_fault_ = find_framing_fault();
    if (framing_fault_) return {.refused = true};
  }
  const HeadDecision decision = head_.take_line(line);
  // After the final head come trailers, which are fields too.
  if (decision != HeadDecision::pending) next_is_status_line_ = false;
  return {.decided_now = was_pending && decision != HeadDecision::pending};
}

// What curl 8.x refuses in a head before the line reaches us and 7.88
// lets through, refused here too so every version answers alike: a
// transfer coding other than chunked (8.x decodes none unasked, 7.88 tries
// to), anything after chunked, and a Content-Length with a sign.
std::optional<TransportFault> HeadAccount::find_framing_fault() const {
  bool chunked = false;
  for (const auto& field : head_.fields()) {
    if (!equals_ignoring_case(field.name, "transfer-encoding")) continue;
    std::string_view rest = field.value;
    for (;;) {
      const auto comma = rest.find(',');
      const std::string_view coding = trim_blanks(rest.substr(0, comma));
      if (!coding.empty()) {
        if (chunked || !(equals_ignoring_case(coding, "chunked") || equals_ignoring_case(coding, "identity"))) {
          return unsupported_transfer_coding();
        }
        chunked = equals_ignoring_case(coding, "chunked");
      }
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  for (const auto& field : head_.fields()) {
    if (!equals_ignoring_case(field.name, "content-length")) continue;
    const std::string_view value = trim_blanks(field.value);
    if (value.empty() || value.front() < '0' || value.front() > '9') return invalid_content_length();
  }
  return std::nullopt;
}

}  // namespace corvane
