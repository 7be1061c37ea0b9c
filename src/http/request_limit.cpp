#include "http/request_limit.hpp"

#include <algorithm>
#include <array>
#include <chrono>

#include "base/text.hpp"

namespace corvane {
namespace {

constexpr std::array<std::string_view, 7> DAY_NAMES = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 12> MONTH_NAMES = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::optional<unsigned> digits(std::string_view text) {
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  unsigned value = 0;
  for (char c : text) value = value * 10 + static_cast<unsigned>(c - '0');
  return value;
}

// Seconds, as Retry-After and X-RateLimit-Reset give them: digits only,
// and no more than the horizon could ever need.
std::optional<std::int64_t> seconds_value(const std::optional<std::string>& text) {
  if (!text || text->empty() || text->size() > 18) return std::nullopt;
  const auto value = parse_unsigned_decimal(*text);
  if (!value || text->front() == '+') return std::nullopt;
  return static_cast<std::int64_t>(*value);
}

}  // namespace

std::optional<std::int64_t> parse_http_date(std::string_view text) {
  // "Sun, 06 Nov 1994 08:49:37 GMT": every character in its place.
  if (text.size() != 29 || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' || text[16] != ' ' ||
      text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT") {
    return std::nullopt;
  }
  const auto day_name = std::ranges::find(DAY_NAMES, text.substr(0, 3));
  const auto month_name = std::ranges::find(MONTH_NAMES, text.substr(8, 3));
  const auto day = digits(text.substr(5, 2));
  const auto year = digits(text.substr(12, 4));
  const auto hour = digits(text.substr(17, 2));
  const auto minute = digits(text.substr(20, 2));
  const auto second = digits(text.substr(23, 2));
  if (day_name == DAY_NAMES.end() || month_name == MONTH_NAMES.end() || !day || !year || !hour || !minute || !second ||
      *hour > 23 || *minute > 59 || *second > 60) {
    return std::nullopt;
  }
  using namespace std::chrono;
  const year_month_day date{std::chrono::year(static_cast<int>(*year)),
                            month(static_cast<unsigned>(month_name - MONTH_NAMES.begin()) + 1), std::chrono::day(*day)};
  if (!date.ok()) return std::nullopt;
  const sys_days midnight{date};
  // The name must be the date's own: a mismatch is a broken date, not a typo
  // to guess past.
  if (weekday(midnight).iso_encoding() != static_cast<unsigned>(day_name - DAY_NAMES.begin()) + 1) return std::nullopt;
  const std::int64_t seconds_of_day =
      std::int64_t{*hour} * 3600 + std::int64_t{*minute} * 60 + std::int64_t{std::min(*second, 59u)};
  return midnight.time_since_epoch().count() * std::int64_t{86400} + seconds_of_day;
}

std::optional<RequestsUsedUp> requests_used_up(long status, const std::vector<HeaderField>& fields, std::int64_t now) {
  if (status != 403 && status != 429) return std::nullopt;
  // The service counts on its own clock and says what time it is there:
  // a time it names is that far from its Date, whatever this computer's
  // clock says. Without a Date, its clock is taken to be ours.
  const auto date = find_header(fields, "date");
  const std::int64_t service_now = (date ? parse_http_date(*date) : std::nullopt).value_or(now);
  std::optional<std::int64_t> wait;
  const auto consider = [&](std::optional<std::int64_t> seconds) {
    if (!seconds || *seconds > REQUEST_LIMIT_HORIZON_SECONDS || -*seconds > REQUEST_LIMIT_PAST_SECONDS) return;
    wait = std::max(wait.value_or(*seconds), *seconds);
  };
  const bool spent = find_header(fields, "x-ratelimit-remaining") == "0";
  if (spent) {
    const auto reset = seconds_value(find_header(fields, "x-ratelimit-reset"));
    consider(reset ? std::optional(*reset - service_now) : std::nullopt);
  }
  if (const auto retry_after = find_header(fields, "retry-after")) {
    if (const auto delay = seconds_value(retry_after)) {
      consider(delay);
    } else if (const auto at = parse_http_date(*retry_after)) {
      consider(*at - service_now);
    }
  }
  if (!wait) return std::nullopt;
  return RequestsUsedUp{.retry_at = now + *wait, .limit = spent ? RequestLimit::allowance_spent : RequestLimit::burst};
}

}  // namespace corvane
