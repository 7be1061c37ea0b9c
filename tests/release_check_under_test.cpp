// The release check with its build-time service settings replaced from the
// environment, so tests can point it at services and roots made at test
// time. The shipped program reads none of these variables.
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "check/release_check.hpp"
#include "settings/shipped_settings.hpp"
#include "support/test_entry_environment.hpp"

using corvane::testing::file_content;
using corvane::testing::milliseconds_from;
using corvane::testing::read_expected_team;

int main(int argc, char** argv) {
  corvane::ImageCheckSettings settings{.service = corvane::shipped_release_service(),
                                       .expected_team = corvane::shipped_expected_team(),
                                       .verification_limit = corvane::SHIPPED_VERIFICATION_LIMIT};
  corvane::ReleaseService& service = settings.service;
  if (const char* url = std::getenv("CORVANE_TEST_SERVICE_URL")) service.base_url = url;
  if (const char* roots = std::getenv("CORVANE_TEST_TRUSTED_ROOTS"))
    service.http.trusted_roots_pem = file_content(roots);
  service.list_deadline = milliseconds_from("CORVANE_TEST_LIST_DEADLINE_MS", service.list_deadline);
  service.http.head_timeout = milliseconds_from("CORVANE_TEST_HEAD_MS", service.http.head_timeout);
  if (!read_expected_team(settings.expected_team)) return 2;
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return corvane::run_release_check(arguments, settings);
}
