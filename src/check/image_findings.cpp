#include "check/image_findings.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/file_identity.hpp"
#include "download/download.hpp"
#include "files/download_folder.hpp"
#include "messages/obstacle_sentence.hpp"
#include "verification/verification.hpp"

namespace corvane {
namespace {

std::optional<CheckOutcome> outcome_of(const std::vector<CheckVerdict>& checks, ImageCheck check) {
  const auto found = std::ranges::find(checks, check, &CheckVerdict::check);
  if (found == checks.end()) return std::nullopt;
  return found->outcome;
}

}  // namespace

bool installer_would_proceed(const std::vector<CheckVerdict>& checks, bool pinned) {
  const CheckOutcomes outcomes{.assessment = outcome_of(checks, ImageCheck::assessment),
                               .signature = outcome_of(checks, ImageCheck::signature),
                               .team = outcome_of(checks, ImageCheck::team)};
  return open_or_withhold(outcomes, pinned) == Verdict::proceed;
}

ImageFindings fetch_and_check_image(const InstallerChoice& choice, const std::string& folder,
                                    const ImageCheckSettings& settings, std::string_view list_url) {
  ImageFindings findings{.folder = folder,
                         .size_checked = choice.listed.size.has_value(),
                         .digest_checked = choice.listed.sha256.has_value()};
  auto opened = open_given_folder(folder);
  if (!opened) {
    findings.failure = opened.error();
    return findings;
  }
  // The console line is the installer's; there is no window to tell.
  DownloadProgressDisplay progress;
  ImageRequestSettings request = image_request_settings(settings.service);
  request.list_url = std::string(list_url);
  auto downloaded = download_asset(request, choice.asset_url, choice.asset_name, *opened, progress, choice.listed);
  if (progress.line_started()) progress.end_line();
  if (!downloaded) {
    findings.failure = with_obstacle_sentence(downloaded.error().text, downloaded.error().obstacle);
    if (const auto& left = downloaded.error().left) {
      findings.path = left->path;
      findings.bytes = left->identity.size;
    }
    return findings;
  }
  const WrittenFile& image = *downloaded;
  findings.path = image.path;
  findings.bytes = image.identity.size;

  // A tool is run only while the path names our image, and its verdict
  // counts only if it still does afterwards: the next check, or the last
  // confirmation, tells.
  const auto keep = [&findings](std::expected<CheckVerdict, std::string> verdict) {
    if (!verdict) {
      findings.replaced = std::move(verdict.error());
      return false;
    }
    findings.checks.push_back(std::move(*verdict));
    return true;
  };
  const auto limit = settings.verification_limit;
  const bool checked = keep(assess_image(image, limit)) && keep(check_signature(image, limit)) &&
                       (!settings.expected_team || keep(check_team_pin(image, *settings.expected_team, limit)));
  if (checked) {
    if (auto confirmed = confirm_image(image); !confirmed) findings.replaced = confirmed.error();
  }
  if (findings.replaced) {
    findings.checks.clear();
    return findings;
  }
  findings.accepted = installer_would_proceed(findings.checks, settings.expected_team.has_value());
  return findings;
}

}  // namespace corvane
