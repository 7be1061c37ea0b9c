#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "verification/team_id.hpp"

namespace corvane {

/// Which check a verdict is about.
enum class ImageCheck {
  /// Gatekeeper's assessment: may the image be opened (`spctl`).
  assessment,
  /// The image's signature alone (`codesign`).
  signature,
  /// The signature, which must also be a Developer ID signature of the
  /// pinned team (`codesign` with that team's requirement).
  team,
};

/// How a check ended.
enum class CheckOutcome {
  /// The tool ran and accepted the image.
  passed,
  /// The tool ran and did not accept it: it refused it, was ended by a
  /// signal, or gave no verdict within its time.
  failed,
  /// The tool could not be started, or not waited for.
  could_not_run,
};

/// The outcome of one check and its reason; nothing is shown or printed.
struct CheckVerdict {
  ImageCheck check = ImageCheck::assessment;
  CheckOutcome outcome = CheckOutcome::could_not_run;
  /// Why, as text that is safe to show: control characters other than line
  /// feeds and tabs are replaced, as replace_control_characters does.
  /// - assessment: spctl's own explanation (its standard error, trimmed), or
  ///   "spctl gave no verdict within N seconds";
  /// - signature and team: our own words, never what codesign printed, which
  ///   is not shown or kept: "the signature is valid" or "signed by the
  ///   expected developer (team T)"; "codesign rejected the signature" or
  ///   "The disk image is not signed by the expected developer (team T).";
  ///   "codesign was ended by signal N"; "codesign gave no verdict within N
  ///   seconds";
  /// - could_not_run: the system's text for why the tool did not run.
  std::string detail;

  bool passed() const { return outcome == CheckOutcome::passed; }
};

/// Asks Gatekeeper whether the image at `path` may be opened: `spctl
/// --assess --type open --context context:primary-signature -v <path>`,
/// with standard input from the null device and its output captured. A tool
/// still running after `limit` is ended and the check fails.
CheckVerdict assess_image(std::string_view path, std::chrono::milliseconds limit);

/// Checks the signature alone: `codesign --verify --verbose <path>`, started
/// and bounded as assess_image.
CheckVerdict check_signature(std::string_view path, std::chrono::milliseconds limit);

/// Checks that the signature holds and is a Developer ID signature of
/// `team`: codesign as check_signature, with that team's code requirement.
/// An ad-hoc signature or another team's fails.
CheckVerdict check_team_pin(std::string_view path, const TeamId& team, std::chrono::milliseconds limit);

}  // namespace corvane
