// The release check with its build-time service settings replaced from the
// environment, so tests can point it at services and roots made at test
// time. The shipped program reads none of these variables.
#include <chrono>
#include <cstdlib>
#include <fstream>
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
  corvane::ReleaseService service = corvane::shipped_installer_settings().service;
  if (const char* url = std::getenv("CORVANE_TEST_SERVICE_URL")) service.base_url = url;
  if (const char* roots = std::getenv("CORVANE_TEST_TRUSTED_ROOTS")) service.http.trusted_roots_pem = read_file(roots);
  service.list_deadline = milliseconds_from("CORVANE_TEST_LIST_DEADLINE_MS", service.list_deadline);
  service.http.head_timeout = milliseconds_from("CORVANE_TEST_HEAD_MS", service.http.head_timeout);
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return corvane::run_release_check(arguments, service);
}
