#include <string_view>
#include <vector>

#include "check/release_check.hpp"
#include "settings/shipped_settings.hpp"

// The check reads the service, roots, bounds, team pin and tool limits from
// the very settings the shipped installer runs with, so the two cannot drift
// apart.
int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return corvane::run_release_check(arguments, {.service = corvane::shipped_release_service(),
                                                .expected_team = corvane::shipped_expected_team(),
                                                .verification_limit = corvane::SHIPPED_VERIFICATION_LIMIT});
}
