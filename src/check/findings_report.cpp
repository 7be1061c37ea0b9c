#include "check/findings_report.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "http/http_url.hpp"
#include "release/release_version.hpp"

namespace corvane {
namespace {

using nlohmann::json;

std::string version_text(const ReleaseVersion& version) {
  std::string text;
  for (std::size_t i = 0; i < version.size(); ++i) {
    if (i != 0) text += '.';
    text += std::to_string(version[i]);
  }
  return text;
}

std::string quoted_or(const std::optional<std::string>& text, std::string_view when_absent) {
  if (!text) return std::string(when_absent);
  std::string shown = "\"";
  shown += *text;
  shown += '"';
  return shown;
}

std::string pass_over_text(ReleasePassOver reason, const std::optional<ReleaseVersion>& version) {
  switch (reason) {
    case ReleasePassOver::draft:
      return "a draft";
    case ReleasePassOver::prerelease:
      return "a pre-release";
    case ReleasePassOver::missing_tag:
      return "no tag_name (an empty tag)";
    case ReleasePassOver::empty_tag:
      return "an empty tag";
    case ReleasePassOver::tag_not_v:
      return "the tag does not start with a lower-case \"v\"";
    case ReleasePassOver::below_minimum:
      return "version " + (version && !version->empty() ? version_text(*version) : std::string("(none)")) +
             " is below " + version_text(MINIMUM_RELEASE_VERSION);
  }
  return {};
}

std::string asset_text(AssetVerdict verdict) {
  switch (verdict) {
    case AssetVerdict::not_disk_image:
      return "passed over: the name does not end in \".dmg\"";
    case AssetVerdict::nameless:
      return "has no name, so the installer finds no disk image in this release";
    case AssetVerdict::missing_url:
      return "is the first disk image but has no url, so the installer finds no disk image in this release";
    case AssetVerdict::installer:
      return "is the disk image the installer downloads";
  }
  return {};
}

const InstallerChoice* installer_of(const ReleaseFindings& findings) {
  return findings.chosen && findings.chosen->installer ? &*findings.chosen->installer : nullptr;
}

std::string no_image_text(NoImageReason reason) {
  switch (reason) {
    case NoImageReason::no_assets:
      return "the release has no assets";
    case NoImageReason::assets_not_array:
      return "assets is not an array";
    case NoImageReason::assets_empty:
      return "assets is empty";
    case NoImageReason::nameless_asset:
      return "an asset before any disk image has no name";
    case NoImageReason::image_without_url:
      return "its disk image has no url";
    case NoImageReason::no_disk_image:
      return "no asset's name ends in \".dmg\"";
  }
  return {};
}

// The service answers nothing at an uploading asset's address, so however
// well the rest is formed, the installer cannot have its image yet.
constexpr std::string_view STILL_UPLOADING =
    "the list shows its disk image as still being uploaded, and until the upload ends the installer cannot download "
    "it";

std::string listed_digest(const InstallerChoice& asset) {
  return asset.listed.sha256 ? "sha256:" + *asset.listed.sha256 : std::string();
}

// A tool's explanation may run over several lines; the report keeps one
// line per verdict.
std::string detail_line(std::string_view detail) {
  std::string joined;
  std::size_t start = 0;
  while (start <= detail.size()) {
    const std::size_t end = std::min(detail.find('\n', start), detail.size());
    const std::string line = trim_unicode_whitespace(detail.substr(start, end - start));
    if (!line.empty()) joined += (joined.empty() ? "" : "; ") + line;
    start = end + 1;
  }
  return one_line(joined, 2000);
}

std::string check_name(ImageCheck check) {
  switch (check) {
    case ImageCheck::assessment:
      return "spctl assessment";
    case ImageCheck::signature:
      return "codesign signature";
    case ImageCheck::team:
      return "team pin";
  }
  return {};
}

// Why the installer would not open the image, from the verdicts it would act on.
std::string withheld_reason(const ImageFindings& image) {
  std::string reason;
  for (const auto& verdict : image.checks) {
    if (verdict.passed()) continue;
    reason += (reason.empty() ? "" : "; ") + check_name(verdict.check) + " " +
              std::string(check_outcome_key(verdict.outcome)) + ": " + detail_line(verdict.detail);
  }
  return reason;
}

// The image's part of the verdict; nothing when it passes.
std::optional<std::string> image_problem(const ImageFindings& image) {
  if (image.failure) return "the image did not download: " + one_line(*image.failure, 2000);
  if (image.replaced) return "the image cannot be checked: " + one_line(*image.replaced, 2000);
  if (!image.accepted) return "the installer would withhold the image: " + withheld_reason(image);
  return std::nullopt;
}

std::string releases_text(const ReleaseFindings& findings) {
  std::string text;
  for (std::size_t i = 0; i < findings.releases.size(); ++i) {
    const auto& release = findings.releases[i];
    text += "Release " + std::to_string(i + 1) + " " + quoted_or(release.tag_name, "(no tag_name)");
    if (release.passed_over) {
      text += ": passed over: " + pass_over_text(*release.passed_over, release.version) + "\n";
    } else {
      text += ": chosen\n";
    }
  }
  if (findings.releases_not_shown != 0) {
    text += std::to_string(findings.releases_not_shown) + " more releases passed over, not shown\n";
  }
  return text;
}

// The chosen release, its assets and the image the installer would fetch.
std::string chosen_text(const ReleaseFindings& findings, const Release& chosen) {
  std::string text =
      "Chosen release: " + one_line(chosen.tag_name) + " (version " + version_text(findings.chosen_version) + ")\n";
  text += "Label: " + quoted_or(one_line(chosen.version_label), "") + "\n";
  for (std::size_t i = 0; i < findings.assets.size(); ++i) {
    const auto& asset = findings.assets[i];
    text += "Asset " + std::to_string(i + 1) + " " + quoted_or(asset.name, "(no name)") + ": " +
            asset_text(asset.verdict) + "\n";
  }
  if (findings.assets_not_shown != 0) {
    text += std::to_string(findings.assets_not_shown) + " more assets passed over, not shown\n";
  }
  const InstallerChoice* installer = installer_of(findings);
  if (!installer) {
    return text + "Download: none (" + no_image_text(chosen.installer.error()) + ")\n";
  }
  // The text is pasted into tickets; a signed link's credential stays out
  // of it, as out of every failure line. The JSON keeps the address.
  text += "Download: " + one_line(installer->asset_name) + " from " +
          one_line(without_query(installer->asset_url), 2000) + "\n";
  if (installer->listed.still_uploading) text += "Upload: not finished; its listed size and digest are not used\n";
  text += "Listed size: " +
          (installer->listed.size ? std::to_string(*installer->listed.size) + " bytes" : std::string("none")) + "\n";
  const std::string digest = listed_digest(*installer);
  return text + "Listed digest: " + (digest.empty() ? std::string("none") : digest) + "\n";
}

// What the folder holds now, so the line never calls a file that stays
// "nothing", nor the file at the path now the one downloaded.
std::string image_text(const ImageFindings& image) {
  if (image.failure) {
    const std::string failure = one_line(*image.failure, 2000);
    return image.path ? "Downloaded: " + one_line(*image.path, 2000) + " (" + std::to_string(image.bytes) +
                            " bytes), not to be used: " + failure + "\n"
                      : "Downloaded: nothing into " + one_line(image.folder, 2000) + ": " + failure + "\n";
  }
  if (image.replaced) {
    return "Downloaded: " + std::to_string(image.bytes) + " bytes into " + one_line(image.folder, 2000) + ", but " +
           one_line(*image.replaced, 2000) + "\n";
  }
  std::string text =
      "Downloaded: " + one_line(image.path.value_or(""), 2000) + " (" + std::to_string(image.bytes) + " bytes)\n";
  text += std::string("Size: ") + (image.size_checked ? "matches the listed size" : "not checked (none listed)") + "\n";
  text += std::string("Digest: ") + (image.digest_checked ? "matches the listed digest" : "not checked (none listed)") +
          "\n";
  for (const auto& check : image.checks) {
    text += "Check " + check_name(check.check) + ": " + std::string(check_outcome_key(check.outcome)) + ": " +
            detail_line(check.detail) + "\n";
  }
  return text + (image.accepted ? "Image: the installer would open it\n" : "Image: the installer would withhold it\n");
}

json releases_json(const ReleaseFindings& findings) {
  json releases = json::array();
  for (const auto& release : findings.releases) {
    json entry = {{"tag_name", release.tag_name ? json(*release.tag_name) : json(nullptr)},
                  {"version", release.version ? json(*release.version) : json(nullptr)},
                  {"passed_over", release.passed_over ? json(pass_over_key(*release.passed_over)) : json(nullptr)},
                  {"chosen", !release.passed_over}};
    releases.push_back(std::move(entry));
  }
  return releases;
}

json chosen_json(const ReleaseFindings& findings, const Release& chosen) {
  json assets = json::array();
  for (const auto& asset : findings.assets) {
    assets.push_back(
        {{"name", asset.name ? json(*asset.name) : json(nullptr)}, {"verdict", asset_verdict_key(asset.verdict)}});
  }
  json installer = nullptr;
  if (const InstallerChoice* asset = installer_of(findings)) {
    const std::string digest = listed_digest(*asset);
    installer = {{"name", text_for_display(asset->asset_name)},
                 {"url", text_for_display(asset->asset_url)},
                 {"size", asset->listed.size ? json(*asset->listed.size) : json(nullptr)},
                 {"digest", digest.empty() ? json(nullptr) : json(digest)},
                 {"still_uploading", asset->listed.still_uploading}};
  }
  return {{"tag_name", text_for_display(chosen.tag_name)},
          {"version", findings.chosen_version},
          {"label", text_for_display(chosen.version_label)},
          {"assets", std::move(assets)},
          {"assets_not_shown", findings.assets_not_shown},
          {"installer", std::move(installer)},
          {"no_image", chosen.installer ? json(nullptr) : json(no_image_key(chosen.installer.error()))}};
}

json image_json(const ImageFindings& found) {
  // Only an image that is there as written counts as downloaded.
  const std::optional<std::string>& problem = found.failure ? found.failure : found.replaced;
  const bool downloaded = found.path.has_value() && !problem;
  const auto matched = [downloaded](bool checked) {
    return !downloaded ? json(nullptr) : json(checked ? "matched" : "not_listed");
  };
  json checks = json::array();
  for (const auto& check : found.checks) {
    checks.push_back({{"check", check_key(check.check)},
                      {"outcome", check_outcome_key(check.outcome)},
                      {"detail", detail_line(check.detail)}});
  }
  return {{"folder", one_line(found.folder, 2000)},
          {"path", downloaded ? json(one_line(found.path.value_or(""), 2000)) : json(nullptr)},
          {"bytes", downloaded ? json(found.bytes) : json(nullptr)},
          {"failure", problem ? json(one_line(*problem, 2000)) : json(nullptr)},
          {"size", matched(found.size_checked)},
          {"digest", matched(found.digest_checked)},
          {"checks", std::move(checks)},
          {"accepted", found.accepted}};
}

}  // namespace

std::string_view check_key(ImageCheck check) {
  switch (check) {
    case ImageCheck::assessment:
      return "assessment";
    case ImageCheck::signature:
      return "signature";
    case ImageCheck::team:
      return "team";
  }
  return {};
}

std::string_view check_outcome_key(CheckOutcome outcome) {
  switch (outcome) {
    case CheckOutcome::passed:
      return "passed";
    case CheckOutcome::failed:
      return "failed";
    case CheckOutcome::could_not_run:
      return "could_not_run";
  }
  return {};
}

std::string_view pass_over_key(ReleasePassOver reason) {
  switch (reason) {
    case ReleasePassOver::draft:
      return "draft";
    case ReleasePassOver::prerelease:
      return "prerelease";
    case ReleasePassOver::missing_tag:
      return "missing_tag";
    case ReleasePassOver::empty_tag:
      return "empty_tag";
    case ReleasePassOver::tag_not_v:
      return "tag_not_lower_case_v";
    case ReleasePassOver::below_minimum:
      return "below_minimum_version";
  }
  return {};
}

std::string_view no_image_key(NoImageReason reason) {
  switch (reason) {
    case NoImageReason::no_assets:
      return "no_assets";
    case NoImageReason::assets_not_array:
      return "assets_not_array";
    case NoImageReason::assets_empty:
      return "assets_empty";
    case NoImageReason::nameless_asset:
      return "nameless_asset";
    case NoImageReason::image_without_url:
      return "image_without_url";
    case NoImageReason::no_disk_image:
      return "no_dmg";
  }
  return {};
}

std::string_view asset_verdict_key(AssetVerdict verdict) {
  switch (verdict) {
    case AssetVerdict::not_disk_image:
      return "not_dmg";
    case AssetVerdict::nameless:
      return "no_name";
    case AssetVerdict::missing_url:
      return "no_url";
    case AssetVerdict::installer:
      return "installer";
  }
  return {};
}

CheckConclusion judge_findings(const ReleaseFindings& findings, const std::optional<std::string>& expect) {
  const InstallerChoice* installer = installer_of(findings);
  if (!expect) {
    if (findings.failure) return {1, "the installer would stop: " + *findings.failure};
    if (installer && installer->listed.still_uploading) return {1, std::string(STILL_UPLOADING)};
    if (findings.image) {
      if (auto problem = image_problem(*findings.image)) return {1, *problem};
    }
    return {};
  }
  const std::string wanted = "expected " + one_line(*expect, FINDINGS_TEXT_LIMIT);
  if (!findings.chosen) return {1, wanted + ", but the installer would stop: " + findings.failure.value_or("")};
  const std::string tag = one_line(findings.chosen->tag_name);
  if (findings.chosen->tag_name != *expect) return {1, wanted + ", but the installer would choose " + tag};
  if (!installer || findings.failure) {
    return {1, wanted + ": the installer would stop: " + findings.failure.value_or("")};
  }
  if (installer->listed.still_uploading) return {1, wanted + ": " + std::string(STILL_UPLOADING)};
  if (!installer->listed.size) return {1, wanted + ": its disk image lists no usable size"};
  if (!installer->listed.sha256) return {1, wanted + ": its disk image lists no usable digest"};
  if (findings.image) {
    if (auto problem = image_problem(*findings.image)) return {1, wanted + ": " + *problem};
  }
  return {};
}

std::vector<std::string> integrity_warnings(const ReleaseFindings& findings) {
  std::vector<std::string> warnings;
  const InstallerChoice* installer = installer_of(findings);
  // The verdict says why the listed values of an unfinished upload count
  // for nothing; a warning about each would only bury it.
  if (!installer || installer->listed.still_uploading) return warnings;
  if (!installer->listed.size) {
    warnings.push_back("the image lists no usable size: the installer will not check the downloaded size");
  }
  if (!installer->listed.sha256) {
    warnings.push_back(
        "the image lists no usable digest (\"sha256:\" and 64 hex digits): the integrity check will be off for it");
  }
  return warnings;
}

std::vector<std::string> list_warnings(const ReleaseFindings& findings) {
  std::vector<std::string> warnings;
  const auto& moved_to = findings.list.moved_to;
  if (!moved_to) return warnings;
  // The build setting names the address the list sits under.
  constexpr std::string_view LIST_PATH = "/releases";
  std::string rebuild = "build the installer with the new address";
  if (moved_to->ends_with(LIST_PATH) && moved_to->find_first_of("?#") == std::string::npos) {
    rebuild = "build the installer with CORVANE_RELEASE_SERVICE_BASE_URL=" +
              one_line(std::string_view(*moved_to).substr(0, moved_to->size() - LIST_PATH.size()), 2000);
  }
  warnings.push_back("the release list has moved for good to " + one_line(without_query(*moved_to), 2000) +
                     ": the installer follows the move only while the service keeps redirecting; " + rebuild);
  return warnings;
}

std::string findings_text(const ReleaseFindings& findings, const std::optional<std::string>& expect,
                          const CheckConclusion& verdict) {
  std::string text = "Release list: " + findings.source + "\n";
  if (findings.list.pages != 0) text += "Pages read: " + std::to_string(findings.list.pages) + "\n";
  text += releases_text(findings);
  if (const auto& chosen = findings.chosen) text += chosen_text(findings, *chosen);
  for (const auto& warning : list_warnings(findings)) text += "Warning: " + warning + "\n";
  for (const auto& warning : integrity_warnings(findings)) text += "Warning: " + warning + "\n";
  if (findings.image) text += image_text(*findings.image);
  if (findings.failure) text += "The installer would stop with: " + *findings.failure + "\n";
  if (verdict.status == 0) {
    text +=
        expect ? "Check passed: the installer would choose " + one_line(*expect) + "\n" : std::string("Check passed\n");
  } else {
    text += "Check failed: " + verdict.reason + "\n";
  }
  // Our own words hold no such character, so whatever is revealed came
  // from outside; a tag that differs from the expected one only by a
  // character that prints as nothing must not read as the same tag.
  return reveal_invisible_characters(text);
}

json findings_json(const ReleaseFindings& findings, const std::optional<std::string>& expect,
                   const CheckConclusion& verdict) {
  json document = {{"list", findings.source}};
  document["releases"] = releases_json(findings);
  document["releases_not_shown"] = findings.releases_not_shown;
  const auto& chosen = findings.chosen;
  document["chosen"] = chosen ? chosen_json(findings, *chosen) : json(nullptr);
  document["pages"] = findings.list.pages != 0 ? json(findings.list.pages) : json(nullptr);
  document["moved_to"] = findings.list.moved_to ? json(one_line(*findings.list.moved_to, 2000)) : json(nullptr);
  std::vector<std::string> warnings = list_warnings(findings);
  for (auto& warning : integrity_warnings(findings)) warnings.push_back(std::move(warning));
  document["warnings"] = std::move(warnings);
  document["failure"] = findings.failure ? json(*findings.failure) : json(nullptr);
  document["image"] = findings.image ? image_json(*findings.image) : json(nullptr);
  document["expect"] = expect ? json(text_for_display(*expect)) : json(nullptr);
  document["passed"] = verdict.status == 0;
  document["reason"] = verdict.reason.empty() ? json(nullptr) : json(verdict.reason);
  return document;
}

}  // namespace corvane
