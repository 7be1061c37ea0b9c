#include "messages/verification_messages.hpp"

#include <string_view>

#include "base/text.hpp"

namespace corvane {
namespace {

constexpr std::string_view NOT_VERIFIED = "The downloaded installer could not be verified.\n\n";

}  // namespace

std::string verifying_line(const WrittenFile& image) {
  return "Verifying signature of " + line_for_display(image.path) + "...\n";
}

std::optional<std::string> assessment_warning_line(const CheckVerdict& assessment) {
  if (assessment.outcome != CheckOutcome::could_not_run) return std::nullopt;
  return "Warning: could not run spctl (" + assessment.detail + "), proceeding\n";
}

VerificationWords verification_words(const VerificationVerdict& found, const std::optional<TeamId>& expected_team) {
  const CheckOutcome assessment = found.assessment.outcome;
  if (found.verdict == Verdict::proceed) {
    switch (assessment) {
      case CheckOutcome::passed:
        return {.console_line = "Signature verified OK\n"};
      case CheckOutcome::failed:
        return {.console_line = "codesign verification OK (spctl: " + found.assessment.detail + ")\n"};
      case CheckOutcome::could_not_run:
        return {};
    }
    return {};
  }
  // Only a pin withholds an image whose assessment did not refuse it.
  if (assessment == CheckOutcome::failed || !expected_team) {
    return {.dialog = std::string(NOT_VERIFIED) + found.assessment.detail};
  }
  return {.dialog = std::string(NOT_VERIFIED) + "The disk image is not signed by the expected developer (team " +
                    expected_team->text() + ")."};
}

}  // namespace corvane
