// A refusal's head decides what time the user is told to try again at:
// whatever its Date, X-RateLimit-* and Retry-After fields hold, the time is
// within the bounds, the kind follows the remaining count, and a date that
// reads is one that writes back the same.

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "http/request_limit.hpp"

namespace {

void require(bool holds) {
  if (!holds) __builtin_trap();
}

std::string two_digits(int value) { return std::string(1, char('0' + value / 10)) + char('0' + value % 10); }

// The preferred HTTP date form of `seconds`, to compare with what was read.
std::string http_date(std::int64_t seconds) {
  static constexpr std::array<const char*, 7> DAYS = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> MONTHS = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const auto time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  require(::gmtime_r(&time, &parts) != nullptr);
  const int year = parts.tm_year + 1900;
  return std::string(DAYS[static_cast<std::size_t>(parts.tm_wday)]) + ", " + two_digits(parts.tm_mday) + " " +
         MONTHS[static_cast<std::size_t>(parts.tm_mon)] + " " + two_digits(year / 100) + two_digits(year % 100) + " " +
         two_digits(parts.tm_hour) + ":" + two_digits(parts.tm_min) + ":" + two_digits(parts.tm_sec) + " GMT";
}

// Every value that reads as a date must be the date's own spelling; a leap
// second reads as the second before it.
void require_date_round_trip(std::string_view text) {
  const auto seconds = corvane::parse_http_date(text);
  if (!seconds) return;
  std::string expected(text);
  if (expected.substr(23, 2) == "60") expected.replace(23, 2, "59");
  require(http_date(*seconds) == expected);
}

}  // namespace

// The first byte picks the status and this computer's clock; the rest is
// the head, one "name:value" field a line.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr std::array<long, 4> STATUSES = {403, 429, 404, 503};
  static constexpr std::array<std::int64_t, 4> NOWS = {1800000000, 0, 253402300799, 784111777};
  const long status = STATUSES[data[0] & 3];
  const std::int64_t now = NOWS[(data[0] >> 2) & 3];

  std::vector<corvane::HeaderField> fields;
  const std::string_view head(reinterpret_cast<const char*>(data) + 1, size - 1);
  for (std::size_t start = 0; start <= head.size();) {
    std::size_t end = head.find('\n', start);
    if (end == std::string_view::npos) end = head.size();
    const std::string_view line = head.substr(start, end - start);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      fields.push_back({std::string(line.substr(0, colon)), std::string(line.substr(colon + 1))});
      require_date_round_trip(line.substr(colon + 1));
    }
    start = end + 1;
  }

  const auto limit = corvane::requests_used_up(status, fields, now);
  if (!limit) return 0;
  require(status == 403 || status == 429);
  require(limit->retry_at - now <= corvane::REQUEST_LIMIT_HORIZON_SECONDS);
  require(now - limit->retry_at <= corvane::REQUEST_LIMIT_PAST_SECONDS);
  const bool spent = corvane::find_header(fields, "x-ratelimit-remaining") == "0";
  require((limit->limit == corvane::RequestLimit::allowance_spent) == spent);
  require(limit->host.empty());
  return 0;
}
