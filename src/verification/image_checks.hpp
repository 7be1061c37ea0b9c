#pragma once

#include <chrono>
#include <expected>
#include <string>

#include "base/file_identity.hpp"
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

/// Whether the image's path still names the file written, at the length
/// written. Fails with "<path> is no longer the image downloaded: <why>"
/// (confirm_written_file gives the why).
std::expected<void, std::string> confirm_image(const WrittenFile& image);

// Each check below hands the tool the image's path, which is looked up anew
// by the tool: it first confirms that the path still names the file
// written, and when it does not, runs no tool and fails with
// confirm_image's text. A verdict is about the image only while the path
// still names it after the tool has run, so whoever acts on the last
// verdict confirms it once more (confirm_image).

/// Asks Gatekeeper whether the image may be opened: `spctl --assess --type
/// open --context context:primary-signature -v <path>`, with standard
/// input from the null device and its output captured. A tool still running
/// after `limit` is ended and the check fails.
std::expected<CheckVerdict, std::string> assess_image(const WrittenFile& image, std::chrono::milliseconds limit);

/// Checks the signature alone: `codesign --verify --verbose <path>`, started
/// and bounded as assess_image.
std::expected<CheckVerdict, std::string> check_signature(const WrittenFile& image, std::chrono::milliseconds limit);

/// Checks that the signature holds and is a Developer ID signature of
/// `team`: codesign as check_signature, with that team's code requirement.
/// An ad-hoc signature or another team's fails.
std::expected<CheckVerdict, std::string> check_team_pin(const WrittenFile& image, const TeamId& team,
                                                        std::chrono::milliseconds limit);

}  // namespace corvane
