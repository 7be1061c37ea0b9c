#pragma once

#include <optional>
#include <string>

#include "base/file_identity.hpp"
#include "verification/image_checks.hpp"
#include "verification/team_id.hpp"
#include "verification/verification.hpp"

namespace corvane {

/// The console line before the first check: "Verifying signature of
/// <path>...", the path made safe for one line.
std::string verifying_line(const WrittenFile& image);

/// The console line for an assessment the run goes on without, told before
/// any other check runs: "Warning: could not run spctl (<why>), proceeding";
/// nothing for an assessment that ran.
std::optional<std::string> assessment_warning_line(const CheckVerdict& assessment);

/// How the user learns the verdict: a console line when the image is
/// opened, a dialog when it is withheld; either may be empty.
struct VerificationWords {
  std::string console_line;
  std::string dialog;
};

/// The words for `found`, with the team the image had to be signed by.
/// Opened: "Signature verified OK" after a passed assessment, "codesign
/// verification OK (spctl: <why>)" when the signature made up for a failed
/// one, nothing when the assessment could not run. Withheld: "The
/// downloaded installer could not be verified." and an empty line, then
/// spctl's reason when it refused the image, else that the expected
/// developer did not sign it.
VerificationWords verification_words(const VerificationVerdict& found, const std::optional<TeamId>& expected_team);

}  // namespace corvane
