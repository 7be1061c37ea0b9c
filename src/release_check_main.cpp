#include <string_view>
#include <vector>

#include "check/release_check.hpp"
#include "run/installer_run.hpp"

// The check reads the service, roots, bounds, team pin and tool limits from
// the very settings the shipped installer runs with, so the two cannot drift
// apart.
int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const corvane::InstallerSettings installer = corvane::shipped_installer_settings();
  return corvane::run_release_check(arguments, {.service = installer.service,
                                                .expected_team = installer.expected_team,
                                                .verification_limit = installer.verification_limit});
}
