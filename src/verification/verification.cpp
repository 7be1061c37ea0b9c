#include "verification/verification.hpp"

#include <string>
#include <vector>

#include "base/console.hpp"
#include "ui/dialogs.hpp"
#include "base/process.hpp"
#include "base/text.hpp"

namespace corvane {
namespace {

constexpr std::string_view NOT_VERIFIED = "The downloaded installer could not be verified.\n\n";

ChildCommand checking_tool(std::vector<std::string> argv, std::chrono::milliseconds limit) {
  return {.argv = std::move(argv),
          .standard_input = StreamSetup::null_device,
          .standard_output = StreamSetup::capture,
          .standard_error = StreamSetup::capture,
          .time_limit = limit};
}

// What spctl said, for the console and the dialog. One that gave no verdict
// in time said nothing worth quoting; the user is told why instead.
std::string assessment_detail(const FinishedChild& assessment, std::chrono::milliseconds limit) {
  if (assessment.exit.timed_out) {
    return "spctl gave no verdict within " +
           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + " seconds";
  }
  return replace_control_characters(trim_unicode_whitespace(utf8_lossy(assessment.standard_error)));
}

// Apple's Developer ID requirement narrowed to one team: a chain to Apple's
// root, the Developer ID intermediate's marker, the Developer ID Application
// leaf's marker, and the team in the leaf's organisational unit. An ad-hoc
// signature or another team's Developer ID signature does not satisfy it.
std::string developer_id_requirement(const TeamId& team) {
  return "anchor apple generic and certificate 1[field.1.2.840.113635.100.6.2.6] exists and "
         "certificate leaf[field.1.2.840.113635.100.6.1.13] exists and certificate leaf[subject.OU] = \"" +
         team.text() + "\"";
}

// codesign on the image; with a team, its signature must also meet that
// team's requirement ("=" makes codesign read the requirement as text, not
// as a file). What codesign prints is never shown: only its verdict counts.
bool signature_holds(const std::string& path, const std::optional<TeamId>& team, std::chrono::milliseconds limit) {
  std::vector<std::string> argv = {"codesign", "--verify", "--verbose"};
  if (team) {
    std::string inline_requirement = "=";
    inline_requirement += developer_id_requirement(*team);
    argv.insert(argv.end(), {"-R", std::move(inline_requirement)});
  }
  argv.push_back(path);
  auto signature = run_child(checking_tool(std::move(argv), limit));
  return signature && signature->exit.succeeded();
}

// Gatekeeper's verdict, or its absence, says nothing about which team signed
// the image, so with a pin the team is checked on its own as well.
Verdict require_team(const std::string& path, const TeamId& team, std::chrono::milliseconds limit) {
  if (signature_holds(path, team, limit)) return Verdict::proceed;
  show_error_dialog(std::string(NOT_VERIFIED) + "The disk image is not signed by the expected developer (team " +
                    team.text() + ").");
  return Verdict::withhold;
}

}  // namespace

Verdict verify_installer(std::string_view path, const std::optional<TeamId>& expected_team,
                         std::chrono::milliseconds limit) {
  const std::string file(path);
  write_standard_output("Verifying signature of " + text_for_display(file) + "...\n");

  auto assessment = run_child(checking_tool(
      {"spctl", "--assess", "--type", "open", "--context", "context:primary-signature", "-v", file}, limit));
  if (!assessment) {
    write_standard_output("Warning: could not run spctl (" + assessment.error() + "), proceeding\n");
    return expected_team ? require_team(file, *expected_team, limit) : Verdict::proceed;
  }
  if (assessment->exit.succeeded()) {
    if (expected_team && require_team(file, *expected_team, limit) == Verdict::withhold) return Verdict::withhold;
    write_standard_output("Signature verified OK\n");
    return Verdict::proceed;
  }

  const std::string detail = assessment_detail(*assessment, limit);
  if (!signature_holds(file, expected_team, limit)) {
    show_error_dialog(std::string(NOT_VERIFIED) + detail);
    return Verdict::withhold;
  }
  write_standard_output("codesign verification OK (spctl: " + detail + ")\n");
  return Verdict::proceed;
}

}  // namespace corvane
