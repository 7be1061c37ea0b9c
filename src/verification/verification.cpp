#include "verification/verification.hpp"

#include <string>
#include <utility>

namespace corvane {

Verdict open_or_withhold(const CheckOutcomes& outcomes, bool pinned) {
  if (pinned) return outcomes.team == CheckOutcome::passed ? Verdict::proceed : Verdict::withhold;
  if (outcomes.assessment && *outcomes.assessment != CheckOutcome::failed) return Verdict::proceed;
  return outcomes.signature == CheckOutcome::passed ? Verdict::proceed : Verdict::withhold;
}

std::optional<ImageCheck> check_after_assessment(CheckOutcome assessment, bool pinned) {
  if (pinned) return ImageCheck::team;
  if (assessment == CheckOutcome::failed) return ImageCheck::signature;
  return std::nullopt;
}

std::expected<VerificationVerdict, std::string> verify_assessed_image(const WrittenFile& image, CheckVerdict assessment,
                                                                      const std::optional<TeamId>& expected_team,
                                                                      std::chrono::milliseconds limit) {
  VerificationVerdict found{.assessment = std::move(assessment)};
  CheckOutcomes outcomes{.assessment = found.assessment.outcome};
  const auto next = check_after_assessment(found.assessment.outcome, expected_team.has_value());
  if (next) {
    // The rule asks for the team check exactly when there is a team.
    auto second = expected_team ? check_team_pin(image, *expected_team, limit) : check_signature(image, limit);
    if (!second) return std::unexpected(std::move(second.error()));
    (expected_team ? outcomes.team : outcomes.signature) = second->outcome;
    found.second = std::move(*second);
  }
  found.verdict = open_or_withhold(outcomes, expected_team.has_value());
  return found;
}

}  // namespace corvane
