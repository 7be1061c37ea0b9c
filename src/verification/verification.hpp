#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>

#include "base/file_identity.hpp"
#include "verification/image_checks.hpp"
#include "verification/team_id.hpp"

namespace corvane {

/// What the run does with the image once verification is over.
enum class Verdict { proceed, withhold };

/// How each check the rule weighs ended; a check not run has no outcome.
struct CheckOutcomes {
  std::optional<CheckOutcome> assessment;
  std::optional<CheckOutcome> signature;
  std::optional<CheckOutcome> team;
};

/// The one rule for opening the image, for the installer and for the
/// release check alike. With a pin (`pinned`), only a passed team check
/// opens it, whatever Gatekeeper said: Gatekeeper's verdict, or its
/// absence, says nothing about which team signed the image, and a pin check
/// that cannot run withholds it like one that fails. Without a pin, an
/// assessment that passed or could not run opens it (a tool that cannot run
/// does not block the installation), and otherwise only a passed signature
/// check does.
Verdict open_or_withhold(const CheckOutcomes& outcomes, bool pinned);

/// The check the rule still needs after an assessment that ended as
/// `assessment`: with a pin the team check, without one the signature check
/// after a failed assessment, else none.
std::optional<ImageCheck> check_after_assessment(CheckOutcome assessment, bool pinned);

/// What verification found, for the run to tell: nothing is shown here.
struct VerificationVerdict {
  CheckVerdict assessment;
  /// The check that followed the assessment, when the rule needed one (the
  /// signature, or with a pin the team check).
  std::optional<CheckVerdict> second;
  Verdict verdict = Verdict::withhold;
};

/// Completes verification after Gatekeeper's `assessment` (assess_image) of
/// the image: runs the check the rule still needs (check_after_assessment)
/// and gives the rule's verdict on both. With `expected_team`, that check
/// requires a Developer ID signature of that team.
///
/// A check still running after `limit` is ended and counts as failed.
///
/// Before the tool the image's path is confirmed to name the file written;
/// when it no longer does, nothing is run and the failure is confirm_image's
/// text: no verdict can be had on the image then.
std::expected<VerificationVerdict, std::string> verify_assessed_image(const WrittenFile& image, CheckVerdict assessment,
                                                                      const std::optional<TeamId>& expected_team,
                                                                      std::chrono::milliseconds limit);

}  // namespace corvane
