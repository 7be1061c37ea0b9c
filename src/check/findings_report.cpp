#include "check/findings_report.hpp"

#include "base/text.hpp"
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

std::string quoted(const std::optional<std::string>& text, std::string_view when_absent) {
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

// Why the chosen release offers no image, from the search's last verdict.
std::string no_image_reason(const ReleaseFindings& findings) {
  if (!findings.assets.empty() && findings.assets_not_shown == 0) {
    if (findings.assets.back().verdict == AssetVerdict::nameless) return "an asset without a name comes first";
    if (findings.assets.back().verdict == AssetVerdict::missing_url) return "its disk image has no url";
  }
  return "no asset's name ends in \".dmg\"";
}

std::string listed_digest(const InstallerChoice& asset) {
  return asset.listed.sha256 ? "sha256:" + *asset.listed.sha256 : std::string();
}

}  // namespace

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

CheckVerdict judge_findings(const ReleaseFindings& findings, const std::optional<std::string>& expect) {
  const InstallerChoice* installer = installer_of(findings);
  if (!expect) {
    if (findings.failure) return {1, "the installer would stop: " + *findings.failure};
    return {};
  }
  const std::string wanted = "expected " + one_line(*expect, FINDINGS_TEXT_LIMIT);
  if (!findings.chosen) return {1, wanted + ", but the installer would stop: " + findings.failure.value_or("")};
  const std::string tag = one_line(findings.chosen->tag_name);
  if (findings.chosen->tag_name != *expect) return {1, wanted + ", but the installer would choose " + tag};
  if (!installer) return {1, wanted + ": the installer would stop: " + findings.failure.value_or("")};
  if (!installer->listed.size) return {1, wanted + ": its disk image lists no usable size"};
  if (!installer->listed.sha256) return {1, wanted + ": its disk image lists no usable digest"};
  return {};
}

std::vector<std::string> integrity_warnings(const ReleaseFindings& findings) {
  std::vector<std::string> warnings;
  const InstallerChoice* installer = installer_of(findings);
  if (!installer) return warnings;
  if (!installer->listed.size) {
    warnings.push_back("the image lists no usable size: the installer will not check the downloaded size");
  }
  if (!installer->listed.sha256) {
    warnings.push_back(
        "the image lists no usable digest (\"sha256:\" and 64 hex digits): the integrity check will be off for it");
  }
  return warnings;
}

std::string findings_text(const ReleaseFindings& findings, const std::optional<std::string>& expect,
                          const CheckVerdict& verdict) {
  std::string text = "Release list: " + findings.source + "\n";
  for (std::size_t i = 0; i < findings.releases.size(); ++i) {
    const auto& release = findings.releases[i];
    text += "Release " + std::to_string(i + 1) + " " + quoted(release.tag_name, "(no tag_name)");
    if (release.passed_over) {
      text += ": passed over: " + pass_over_text(*release.passed_over, release.version) + "\n";
    } else {
      text += ": chosen\n";
    }
  }
  if (findings.releases_not_shown != 0) {
    text += std::to_string(findings.releases_not_shown) + " more releases passed over, not shown\n";
  }
  if (findings.chosen) {
    const auto& chosen = *findings.chosen;
    text += "Chosen release: " + one_line(chosen.tag_name) + " (version " + version_text(findings.chosen_version) +
            ")\n";
    text += "Label: " + quoted(one_line(chosen.version_label), "") + "\n";
    for (std::size_t i = 0; i < findings.assets.size(); ++i) {
      const auto& asset = findings.assets[i];
      text += "Asset " + std::to_string(i + 1) + " " + quoted(asset.name, "(no name)") + ": " +
              asset_text(asset.verdict) + "\n";
    }
    if (findings.assets_not_shown != 0) {
      text += std::to_string(findings.assets_not_shown) + " more assets passed over, not shown\n";
    }
    if (const InstallerChoice* installer = installer_of(findings)) {
      text += "Download: " + one_line(installer->asset_name) + " from " + one_line(installer->asset_url, 2000) + "\n";
      text += "Listed size: " +
              (installer->listed.size ? std::to_string(*installer->listed.size) + " bytes" : std::string("none")) +
              "\n";
      const std::string digest = listed_digest(*installer);
      text += "Listed digest: " + (digest.empty() ? std::string("none") : digest) + "\n";
    } else {
      text += "Download: none (" + no_image_reason(findings) + ")\n";
    }
  }
  for (const auto& warning : integrity_warnings(findings)) text += "Warning: " + warning + "\n";
  if (findings.failure) text += "The installer would stop with: " + *findings.failure + "\n";
  if (verdict.status == 0) {
    text += expect ? "Check passed: the installer would choose " + one_line(*expect) + "\n"
                   : std::string("Check passed\n");
  } else {
    text += "Check failed: " + verdict.reason + "\n";
  }
  return text;
}

json findings_json(const ReleaseFindings& findings, const std::optional<std::string>& expect,
                   const CheckVerdict& verdict) {
  json document = {{"list", findings.source}};
  json releases = json::array();
  for (const auto& release : findings.releases) {
    json entry = {{"tag_name", release.tag_name ? json(*release.tag_name) : json(nullptr)},
                  {"version", release.version ? json(*release.version) : json(nullptr)},
                  {"passed_over", release.passed_over ? json(pass_over_key(*release.passed_over)) : json(nullptr)},
                  {"chosen", !release.passed_over}};
    releases.push_back(std::move(entry));
  }
  document["releases"] = std::move(releases);
  document["releases_not_shown"] = findings.releases_not_shown;
  json chosen = nullptr;
  if (findings.chosen) {
    json assets = json::array();
    for (const auto& asset : findings.assets) {
      assets.push_back({{"name", asset.name ? json(*asset.name) : json(nullptr)},
                        {"verdict", asset_verdict_key(asset.verdict)}});
    }
    json installer = nullptr;
    if (const InstallerChoice* asset = installer_of(findings)) {
      const std::string digest = listed_digest(*asset);
      installer = {{"name", text_for_display(asset->asset_name)},
                   {"url", text_for_display(asset->asset_url)},
                   {"size", asset->listed.size ? json(*asset->listed.size) : json(nullptr)},
                   {"digest", digest.empty() ? json(nullptr) : json(digest)}};
    }
    chosen = {{"tag_name", text_for_display(findings.chosen->tag_name)},
              {"version", findings.chosen_version},
              {"label", text_for_display(findings.chosen->version_label)},
              {"assets", std::move(assets)},
              {"assets_not_shown", findings.assets_not_shown},
              {"installer", std::move(installer)}};
  }
  document["chosen"] = std::move(chosen);
  document["warnings"] = integrity_warnings(findings);
  document["failure"] = findings.failure ? json(*findings.failure) : json(nullptr);
  document["expect"] = expect ? json(text_for_display(*expect)) : json(nullptr);
  document["passed"] = verdict.status == 0;
  document["reason"] = verdict.reason.empty() ? json(nullptr) : json(verdict.reason);
  return document;
}

}  // namespace corvane
