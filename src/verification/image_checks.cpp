#include "verification/image_checks.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/process.hpp"
#include "base/text.hpp"

namespace corvane {
namespace {

ChildCommand checking_tool(std::vector<std::string> argv, std::chrono::milliseconds limit) {
  return {.argv = std::move(argv),
          .standard_input = StreamSetup::null_device,
          .standard_output = StreamSetup::capture,
          .standard_error = StreamSetup::capture,
          .time_limit = limit};
}

std::string no_verdict_within(std::string_view tool, std::chrono::milliseconds limit) {
  return std::string(tool) + " gave no verdict within " +
         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + " seconds";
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

// codesign on the image, with a requirement when one is given ("=" makes
// codesign read it as text, not as a file). What codesign prints is never
// shown: only its verdict counts, so the details are our own words.
CheckVerdict run_codesign(ImageCheck check, const std::string& path, const std::optional<TeamId>& team,
                          std::chrono::milliseconds limit) {
  std::vector<std::string> argv = {"codesign", "--verify", "--verbose"};
  if (team) {
    std::string inline_requirement = "=";
    inline_requirement += developer_id_requirement(*team);
    argv.insert(argv.end(), {"-R", std::move(inline_requirement)});
  }
  argv.emplace_back(path);
  auto signature = run_child(checking_tool(std::move(argv), limit));
  if (!signature) return {check, CheckOutcome::could_not_run, signature.error()};
  if (signature->exit.succeeded()) {
    return {check, CheckOutcome::passed,
            team ? "signed by the expected developer (team " + team->text() + ")" : "the signature is valid"};
  }
  if (signature->exit.timed_out) return {check, CheckOutcome::failed, no_verdict_within("codesign", limit)};
  if (!signature->exit.exited) {
    return {check, CheckOutcome::failed, "codesign was ended by signal " + std::to_string(signature->exit.signal)};
  }
  return {check, CheckOutcome::failed,
          team ? "The disk image is not signed by the expected developer (team " + team->text() + ")."
               : "codesign rejected the signature"};
}

}  // namespace

std::expected<void, std::string> confirm_image(const WrittenFile& image) {
  if (auto confirmed = confirm_written_file(image); !confirmed) {
    return std::unexpected(image.path + " is no longer the image downloaded: " + confirmed.error());
  }
  return {};
}

std::expected<CheckVerdict, std::string> assess_image(const WrittenFile& image, std::chrono::milliseconds limit) {
  if (auto confirmed = confirm_image(image); !confirmed) return std::unexpected(confirmed.error());
  auto assessment = run_child(checking_tool(
      {"spctl", "--assess", "--type", "open", "--context", "context:primary-signature", "-v", image.path}, limit));
  if (!assessment) return CheckVerdict{ImageCheck::assessment, CheckOutcome::could_not_run, assessment.error()};
  // One that gave no verdict in time said nothing worth quoting; the user is
  // told why instead.
  std::string detail =
      assessment->exit.timed_out
          ? no_verdict_within("spctl", limit)
          : replace_control_characters(trim_unicode_whitespace(utf8_lossy(assessment->standard_error)));
  return CheckVerdict{ImageCheck::assessment,
                      assessment->exit.succeeded() ? CheckOutcome::passed : CheckOutcome::failed, std::move(detail)};
}

std::expected<CheckVerdict, std::string> check_signature(const WrittenFile& image, std::chrono::milliseconds limit) {
  if (auto confirmed = confirm_image(image); !confirmed) return std::unexpected(confirmed.error());
  return run_codesign(ImageCheck::signature, image.path, std::nullopt, limit);
}

std::expected<CheckVerdict, std::string> check_team_pin(const WrittenFile& image, const TeamId& team,
                                                        std::chrono::milliseconds limit) {
  if (auto confirmed = confirm_image(image); !confirmed) return std::unexpected(confirmed.error());
  return run_codesign(ImageCheck::team, image.path, team, limit);
}

}  // namespace corvane
