#include "verification/verification.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace corvane;

namespace {

// The same rule configure applies to the build setting: whatever passes goes
// into the code requirement as it is.
TEST(TeamId, OnlyTenUpperCaseLettersAndDigitsAreATeamId) {
  struct Case {
    std::string text;
    bool team_id;
  };
  const std::vector<Case> cases = {
      {"A1B2C3D4E5", true},
      {"0123456789", true},
      {"", false},
      {"a1b2c3d4e5", false},
      {"A1B2C3D4E", false},
      {"A1B2C3D4E56", false},
      {"A1B2C D4E5", false},
      {"A1B2C\"D4E5", false},
      {"A1B2C3D4E5\n", false},
      {"\xc3\x84"
       "1B2C3D4E",
       false},
      {std::string("A1B2C\0D4E5", 10), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TeamId::parse(c.text).has_value(), c.team_id) << c.text;
  }
}

}  // namespace
