#include "verification/verification.hpp"

#include <string>

#include "base/console.hpp"
#include "base/text.hpp"
#include "ui/dialogs.hpp"

namespace corvane {
namespace {

constexpr std::string_view NOT_VERIFIED = "The downloaded installer could not be verified.\n\n";

// Gatekeeper's verdict, or its absence, says nothing about which team signed
// the image, so with a pin the team is checked on its own as well. A pin
// check that cannot run withholds the image like one that fails.
std::expected<Verdict, std::string> require_team(const WrittenFile& image, const TeamId& team,
                                                 std::chrono::milliseconds limit) {
  auto pinned = check_team_pin(image, team, limit);
  if (!pinned) return std::unexpected(pinned.error());
  if (pinned->passed()) return Verdict::proceed;
  show_error_dialog(std::string(NOT_VERIFIED) + "The disk image is not signed by the expected developer (team " +
                    team.text() + ").");
  return Verdict::withhold;
}

}  // namespace

std::expected<Verdict, std::string> verify_installer(const WrittenFile& image,
                                                     const std::optional<TeamId>& expected_team,
                                                     std::chrono::milliseconds limit) {
  write_standard_output("Verifying signature of " + line_for_display(image.path) + "...\n");

  auto assessment = assess_image(image, limit);
  if (!assessment) return std::unexpected(assessment.error());
  if (assessment->outcome == CheckOutcome::could_not_run) {
    write_standard_output("Warning: could not run spctl (" + assessment->detail + "), proceeding\n");
    return expected_team ? require_team(image, *expected_team, limit) : Verdict::proceed;
  }
  if (assessment->passed()) {
    if (expected_team) {
      auto pinned = require_team(image, *expected_team, limit);
      if (!pinned || *pinned == Verdict::withhold) return pinned;
    }
    write_standard_output("Signature verified OK\n");
    return Verdict::proceed;
  }

  // With a pin, the fallback is the pinned check itself; either way a
  // signature check that cannot run counts as failed.
  auto signature = expected_team ? check_team_pin(image, *expected_team, limit) : check_signature(image, limit);
  if (!signature) return std::unexpected(signature.error());
  if (!signature->passed()) {
    show_error_dialog(std::string(NOT_VERIFIED) + assessment->detail);
    return Verdict::withhold;
  }
  write_standard_output("codesign verification OK (spctl: " + assessment->detail + ")\n");
  return Verdict::proceed;
}

}  // namespace corvane
