#include "http/hop/http_head.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "http/hop/http_failure.hpp"

namespace corvane {
namespace {

bool is_visible_header_text(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte <= 0x7E);
  });
}

std::string_view trim_http_space(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() &&
         (value.back() == ' ' || value.back() == '\t' || value.back() == '\r' || value.back() == '\n')) {
    value.remove_suffix(1);
  }
  return value;
}

// Whether `matches` holds for any coding listed in any Transfer-Encoding
// field, each trimmed as the list is read.
template <class Predicate>
bool any_transfer_coding(const std::vector<HeaderField>& fields, Predicate matches) {
  for (const auto& field : fields) {
    if (!equals_ignoring_case(field.name, "transfer-encoding")) continue;
    std::string_view rest = field.value;
    for (;;) {
      const auto comma = rest.find(',');
      if (matches(trim_http_space(rest.substr(0, comma)))) return true;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return false;
}

std::string_view without_line_ending(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return line;
}

bool is_followed_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "HTTP/" version SP three digits, then the end or SP and a reason.
std::optional<long> parse_status_line(std::string_view line) {
  if (!line.starts_with("HTTP/")) return std::nullopt;
  const auto space = line.find(' ');
  if (space == std::string_view::npos || line.size() < space + 4) return std::nullopt;
  const std::string_view code = line.substr(space + 1, 3);
  if (!std::all_of(code.begin(), code.end(), is_digit)) return std::nullopt;
  if (line.size() > space + 4 && line[space + 4] != ' ') return std::nullopt;
  const long status = (code[0] - '0') * 100L + (code[1] - '0') * 10L + (code[2] - '0');
  if (status < 100) return std::nullopt;
  return status;
}

}  // namespace

std::optional<std::string> find_header(const std::vector<HeaderField>& fields, std::string_view name) {
  for (const auto& field : fields) {
    if (!equals_ignoring_case(field.name, name)) continue;
    std::string_view value = trim_http_space(field.value);
    if (!is_visible_header_text(value)) return std::nullopt;
    return std::string(value);
  }
  return std::nullopt;
}

std::optional<std::string> join_header(const std::vector<HeaderField>& fields, std::string_view name) {
  std::optional<std::string> joined;
  for (const auto& field : fields) {
    if (!equals_ignoring_case(field.name, name)) continue;
    const std::string_view value = trim_http_space(field.value);
    if (!is_visible_header_text(value)) continue;
    if (joined) {
      *joined += ", ";
      *joined += value;
    } else {
      joined = std::string(value);
    }
  }
  return joined;
}

void erase_fields(std::vector<HeaderField>& fields, std::string_view name) {
  std::erase_if(fields, [name](const HeaderField& field) { return equals_ignoring_case(field.name, name); });
}

HeadDecision ResponseHead::take_line(std::string_view line) {
  if (decision_ != HeadDecision::pending) return decision_;
  // The transfer has been seen to hand over an empty piece; it is no line.
  if (line.empty()) return decision_;
  bytes_seen_ += line.size();
  if (bytes_seen_ > HEAD_LIMIT) return fail(head_too_large(HEAD_LIMIT));

  const std::string_view text = without_line_ending(line);
  if (at_head_start_) return take_status_line(text);
  if (text.empty()) return end_of_head();
  // A folded line would continue the field before it, but the transfer
  // reads every line on its own: joined here, a field could frame the body
  // one way for us and another for the transfer.
  if (text.front() == ' ' || text.front() == '\t') return fail(folded_header_line());
  const auto colon = text.find(':');
  // A line that is no field carries nothing we could use.
  if (colon == std::string_view::npos) return decision_;
  fields_.push_back({std::string(text.substr(0, colon)), std::string(text.substr(colon + 1))});
  return decision_;
}

HeadDecision ResponseHead::take_status_line(std::string_view line) {
  auto status = parse_status_line(line);
  if (!status) return fail(malformed_status_line());
  at_head_start_ = false;
  status_ = *status;
  fields_.clear();
  return decision_;
}

HeadDecision ResponseHead::end_of_head() {
  if (status_ < 200) {
    last_interim_status_ = status_;
    status_ = 0;
    fields_.clear();
    at_head_start_ = true;
    return decision_;
  }
  if (status_ >= 400) {
    decision_ = HeadDecision::failure_status;
  } else if (is_followed_redirect_status(status_) && find_header(fields_, "location")) {
    decision_ = HeadDecision::redirect;
  } else if (!settle_content_length()) {
    return fail(differing_content_lengths());
  } else if (auto fault = framing_fault()) {
    return fail(std::move(*fault));
  } else {
    decision_ = HeadDecision::deliver;
  }
  return decision_;
}

// Heads whose fields frame a body the transfer would read otherwise than
// they say. A length beyond what the transfer holds (a signed 64-bit count)
// it takes for none, framing the body by the connection's end, so a cut
// body would pass for whole. Beside chunked, the length is ignored for the
// chunks, and a message framed two ways is how requests are smuggled.
// Beside identity alone the libcurl lines part ways: 7.88 reads to the
// connection's end and takes a cut body for whole, 8.x frames by the
// length; refused, so neither can. Statuses without a body frame none.
// The head account has refused every other coding by now.
std::optional<TransportFault> ResponseHead::framing_fault() const {
  if (status_ == 204 || status_ == 304) return std::nullopt;
  for (const auto& field : fields_) {
    if (!equals_ignoring_case(field.name, "content-length")) continue;
    if (declares_chunked()) return content_length_beside_chunked();
    if (declares_transfer_coding()) return content_length_beside_identity();
    // The transfer reads the digits the value begins with; leading zeros
    // add nothing.
    const std::string_view value = trim_http_space(field.value);
    const std::string_view digits = value.substr(0, value.find_first_not_of("0123456789"));
    const std::string_view significant = digits.substr(std::min(digits.find_first_not_of('0'), digits.size()));
    constexpr std::string_view LARGEST = "9223372036854775807";
    if (significant.size() > LARGEST.size() || (significant.size() == LARGEST.size() && significant > LARGEST)) {
      return content_length_too_large();
    }
  }
  return std::nullopt;
}

// The transfer frames the body by the last Content-Length it read, and the
// caller would show progress against the first: a head that names two
// lengths is no answer to rely on. The same value repeated, in several
// fields or as a list, is one value and is left as one field.
bool ResponseHead::settle_content_length() {
  std::optional<std::string> value;
  std::optional<std::size_t> first_field;
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (!equals_ignoring_case(fields_[i].name, "content-length")) continue;
    if (!first_field) first_field = i;
    std::string_view rest = fields_[i].value;
    for (;;) {
      const auto comma = rest.find(',');
      const std::string_view piece = trim_http_space(rest.substr(0, comma));
      if (!piece.empty()) {
        if (!value) {
          value = std::string(piece);
        } else if (*value != piece) {
          return false;
        }
      }
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  if (!first_field || !value) return true;
  HeaderField settled{fields_[*first_field].name, *value};
  erase_fields(fields_, "content-length");
  fields_.insert(fields_.begin() + static_cast<std::ptrdiff_t>(*first_field), std::move(settled));
  return true;
}

bool ResponseHead::declares_transfer_coding() const {
  return any_transfer_coding(fields_, [](std::string_view coding) { return !coding.empty(); });
}

bool ResponseHead::declares_chunked() const {
  // curl decodes chunks when any coding in any Transfer-Encoding field is
  // chunked, so the same reading here.
  return any_transfer_coding(fields_, [](std::string_view coding) { return equals_ignoring_case(coding, "chunked"); });
}

void ResponseHead::end_early() {
  if (decision_ != HeadDecision::pending) return;
  fail(last_interim_status_ != 0 ? no_final_response(last_interim_status_) : no_response_head());
}

void ResponseHead::confirm_status(long from_transfer) {
  if (decision_ == HeadDecision::pending || decision_ == HeadDecision::failure) return;
  if (from_transfer != status_) fail(status_disagrees(status_, from_transfer));
}

HeadDecision ResponseHead::fail(TransportFault fault) {
  fault_ = std::move(fault);
  decision_ = HeadDecision::failure;
  return decision_;
}

}  // namespace corvane
