// The release check with its build-time service settings replaced from the
// environment, so tests can point it at services and roots made at test
// time. The shipped program reads none of these variables.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "check/release_check.hpp"
#include "run/gui.hpp"

namespace {

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::chrono::milliseconds milliseconds_from(const char* name, std::chrono::milliseconds fallback) {
  const char* value = std::getenv(name);
  return value ? std::chrono::milliseconds(std::atol(value)) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const corvane::InstallerSettings installer = corvane::shipped_installer_settings();
  corvane::ImageCheckSettings settings{.service = installer.service,
                                       .expected_team = installer.expected_team,
                                       .verification_limit = installer.verification_limit};
  corvane::ReleaseService& service = settings.service;
  if (const char* url = std::getenv("CORVANE_TEST_SERVICE_URL")) service.base_url = url;
  if (const char* roots = std::getenv("CORVANE_TEST_TRUSTED_ROOTS")) service.http.trusted_roots_pem = read_file(roots);
  service.list_deadline = milliseconds_from("CORVANE_TEST_LIST_DEADLINE_MS", service.list_deadline);
  service.http.head_timeout = milliseconds_from("CORVANE_TEST_HEAD_MS", service.http.head_timeout);
  // Pinned and unpinned runs from one build; empty means no pin.
  if (const char* team = std::getenv("CORVANE_TEST_EXPECTED_TEAM_ID")) {
    settings.expected_team = corvane::TeamId::parse(team);
    if (!settings.expected_team && *team != '\0') {
      std::cerr << "CORVANE_TEST_EXPECTED_TEAM_ID is not a Team ID: " << team << "\n";
      return 2;
    }
  }
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return corvane::run_release_check(arguments, settings);
}
