#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "http/hop/http_head.hpp"
#include "http/obstacle.hpp"

namespace corvane {

/// The furthest ahead a service's "try again at" is believed: anything later
/// is a broken head, not advice.
inline constexpr std::int64_t REQUEST_LIMIT_HORIZON_SECONDS = std::int64_t{366} * 24 * 60 * 60;
/// The furthest back it is: a reset long past is a count of seconds sent
/// where a time belongs, and would name a meaningless hour.
inline constexpr std::int64_t REQUEST_LIMIT_PAST_SECONDS = std::int64_t{24} * 60 * 60;

/// Whether a refused response (status 403 or 429) says this network used up
/// its requests or made them too fast, and from when it may ask again:
/// X-RateLimit-Remaining 0 with X-RateLimit-Reset in seconds since the epoch
/// (an allowance spent), or Retry-After in seconds or as an HTTP date (a
/// burst limit, unless the remaining count is 0); the later of the two when
/// both are given. A time the service names is read on its clock: its
/// distance from the response's Date (when that is a valid HTTP date, else
/// from `now`) is added to `now`, this computer's seconds since the epoch.
/// Nothing for any other status, a head without them, or a wait past the
/// horizon or more than a day in the past.
std::optional<RequestsUsedUp> requests_used_up(long status, const std::vector<HeaderField>& fields, std::int64_t now);

/// An HTTP date in its preferred form ("Sun, 06 Nov 1994 08:49:37 GMT"),
/// read strictly: the obsolete forms, a wrong day name, a date that does not
/// exist or any other zone than GMT give nothing. Month and day names are
/// the English ones whatever the locale.
std::optional<std::int64_t> parse_http_date(std::string_view text);

}  // namespace corvane
