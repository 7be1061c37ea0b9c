#include "verification/verification.hpp"

#include <gtest/gtest.h>

#include <optional>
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

constexpr auto PASSED = CheckOutcome::passed;
constexpr auto FAILED = CheckOutcome::failed;
constexpr auto NOT_RUN = CheckOutcome::could_not_run;
const std::vector<std::optional<CheckOutcome>> ANY_OUTCOME = {std::nullopt, PASSED, FAILED, NOT_RUN};

// Without a pin the team check counts for nothing: each row holds for every
// outcome of it, a check not run included.
TEST(OpenOrWithhold, WithoutAPinGatekeeperOrElseTheSignatureDecides) {
  struct Case {
    std::optional<CheckOutcome> assessment;
    std::optional<CheckOutcome> signature;
    Verdict verdict;
  };
  const std::vector<Case> cases = {
      {PASSED, std::nullopt, Verdict::proceed},
      {PASSED, PASSED, Verdict::proceed},
      {PASSED, FAILED, Verdict::proceed},
      {PASSED, NOT_RUN, Verdict::proceed},
      {NOT_RUN, std::nullopt, Verdict::proceed},
      {NOT_RUN, PASSED, Verdict::proceed},
      {NOT_RUN, FAILED, Verdict::proceed},
      {NOT_RUN, NOT_RUN, Verdict::proceed},
      {FAILED, std::nullopt, Verdict::withhold},
      {FAILED, PASSED, Verdict::proceed},
      {FAILED, FAILED, Verdict::withhold},
      {FAILED, NOT_RUN, Verdict::withhold},
      {std::nullopt, std::nullopt, Verdict::withhold},
      {std::nullopt, PASSED, Verdict::proceed},
      {std::nullopt, FAILED, Verdict::withhold},
      {std::nullopt, NOT_RUN, Verdict::withhold},
  };
  for (const auto& c : cases) {
    for (const auto& team : ANY_OUTCOME) {
      const CheckOutcomes outcomes{.assessment = c.assessment, .signature = c.signature, .team = team};
      EXPECT_EQ(open_or_withhold(outcomes, false), c.verdict)
          << "assessment " << (c.assessment ? static_cast<int>(*c.assessment) : -1) << ", signature "
          << (c.signature ? static_cast<int>(*c.signature) : -1) << ", team " << (team ? static_cast<int>(*team) : -1);
    }
  }
}

// With a pin only the team check decides: each row holds for every outcome
// of the assessment and of the signature alone.
TEST(OpenOrWithhold, WithAPinOnlyAPassedTeamCheckOpens) {
  struct Case {
    std::optional<CheckOutcome> team;
    Verdict verdict;
  };
  const std::vector<Case> cases = {
      {PASSED, Verdict::proceed},
      {FAILED, Verdict::withhold},
      {NOT_RUN, Verdict::withhold},
      {std::nullopt, Verdict::withhold},
  };
  for (const auto& c : cases) {
    for (const auto& assessment : ANY_OUTCOME) {
      for (const auto& signature : ANY_OUTCOME) {
        const CheckOutcomes outcomes{.assessment = assessment, .signature = signature, .team = c.team};
        EXPECT_EQ(open_or_withhold(outcomes, true), c.verdict)
            << "assessment " << (assessment ? static_cast<int>(*assessment) : -1) << ", signature "
            << (signature ? static_cast<int>(*signature) : -1) << ", team "
            << (c.team ? static_cast<int>(*c.team) : -1);
      }
    }
  }
}

// The check run after the assessment is the one the rule then weighs, so
// the installer runs no tool whose verdict could not change what it does.
TEST(OpenOrWithhold, AfterTheAssessmentOnlyTheCheckThatCanDecideRuns) {
  struct Case {
    CheckOutcome assessment;
    bool pinned;
    std::optional<ImageCheck> next;
  };
  const std::vector<Case> cases = {
      {PASSED, false, std::nullopt},    {NOT_RUN, false, std::nullopt},    {FAILED, false, ImageCheck::signature},
      {PASSED, true, ImageCheck::team}, {NOT_RUN, true, ImageCheck::team}, {FAILED, true, ImageCheck::team},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_after_assessment(c.assessment, c.pinned), c.next)
        << static_cast<int>(c.assessment) << (c.pinned ? " pinned" : "");
  }
}

}  // namespace
