#pragma once

// What the test entries (the installer's and the release check's) read from
// the environment in place of build-time settings. The shipped programs read
// none of these variables.

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "verification/team_id.hpp"

namespace corvane::testing {

/// The whole content of the file at `path`; empty when it cannot be read.
inline std::string file_content(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

/// The variable `name` as milliseconds, or `fallback` when it is not set.
inline std::chrono::milliseconds milliseconds_from(const char* name, std::chrono::milliseconds fallback) {
  const char* value = std::getenv(name);
  return value ? std::chrono::milliseconds(std::atol(value)) : fallback;
}

/// Puts CORVANE_TEST_EXPECTED_TEAM_ID, when set, in `team` (empty means no
/// pin), so pinned and unpinned runs come from one build. False, with the
/// reason on standard error, when the value is not a Team ID.
inline bool read_expected_team(std::optional<TeamId>& team) {
  const char* value = std::getenv("CORVANE_TEST_EXPECTED_TEAM_ID");
  if (!value) return true;
  team = TeamId::parse(value);
  if (team || *value == '\0') return true;
  std::cerr << "CORVANE_TEST_EXPECTED_TEAM_ID is not a Team ID: " << value << "\n";
  return false;
}

}  // namespace corvane::testing
