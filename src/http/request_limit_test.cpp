#include "http/request_limit.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvane {
namespace {

TEST(HttpDate, OnlyThePreferredFormReadsAndItMustBeARealDay) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> seconds;
  };
  const std::vector<Case> cases = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
      {"Tue, 29 Feb 2000 00:00:00 GMT", 951782400},
      {"Mon, 01 Mar 2100 00:00:00 GMT", 4107542400},
      // The obsolete forms a sender must no longer use.
      {"Sunday, 06-Nov-94 08:49:37 GMT", std::nullopt},
      {"Sun Nov  6 08:49:37 1994", std::nullopt},
      // A day name that is not the date's, a day that does not exist, an
      // hour past the day, another zone, names not as spelled.
      {"Mon, 06 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Mon, 29 Feb 2100 00:00:00 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
      {"sun, 06 nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_http_date(c.text), c.seconds) << c.text;
}

TEST(RequestLimit, ARefusalSaysTheAllowanceIsSpentOnlyWithATimeToTryAgain) {
  constexpr std::int64_t NOW = 784111777 - 3600;
  const std::string reset = std::to_string(NOW + 600);
  struct Case {
    std::string name;
    long status;
    std::vector<HeaderField> fields;
    std::optional<std::int64_t> retry_at;
  };
  const std::vector<Case> cases = {
      {"remaining 0 with its reset", 403, {{"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Reset", reset}}, NOW + 600},
      {"Retry-After in seconds", 429, {{"retry-after", " 120 "}}, NOW + 120},
      {"Retry-After as a date", 403, {{"Retry-After", "Sun, 06 Nov 1994 08:49:37 GMT"}}, 784111777},
      {"both: the later counts",
       403,
       {{"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Reset", reset}, {"Retry-After", "1200"}},
       NOW + 1200},
      {"requests remain", 403, {{"X-RateLimit-Remaining", "1"}, {"X-RateLimit-Reset", reset}}, std::nullopt},
      {"spent without a reset", 403, {{"X-RateLimit-Remaining", "0"}}, std::nullopt},
      {"a bare 403 is a permission", 403, {}, std::nullopt},
      {"not a refusal of the network", 404, {{"Retry-After", "120"}}, std::nullopt},
      {"a service down for maintenance", 503, {{"Retry-After", "120"}}, std::nullopt},
      {"a signed delay", 429, {{"Retry-After", "+120"}}, std::nullopt},
      {"a delay in words", 429, {{"Retry-After", "soon"}}, std::nullopt},
      {"past the horizon", 429, {{"Retry-After", std::to_string(400 * 24 * 3600)}}, std::nullopt},
      {"a reset long past: seconds where a time belongs",
       403,
       {{"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Reset", "60"}},
       std::nullopt},
  };
  for (const auto& c : cases) {
    const auto used_up = requests_used_up(c.status, c.fields, NOW);
    EXPECT_EQ(used_up ? std::optional(used_up->retry_at) : std::nullopt, c.retry_at) << c.name;
  }
}

}  // namespace
}  // namespace corvane
