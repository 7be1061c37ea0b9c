#include <string_view>
#include <vector>

#include "check/release_check.hpp"
#include "run/gui.hpp"

// The check reads the service, roots and bounds from the very settings the
// shipped installer runs with, so the two cannot drift apart.
int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return corvane::run_release_check(arguments, corvane::shipped_installer_settings().service);
}
