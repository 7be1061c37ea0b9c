#include "check/release_findings.hpp"

#include <utility>

#include "base/text.hpp"

namespace corvane {
namespace {

constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

}  // namespace

std::string one_line(std::string_view text, std::size_t max_characters) {
  std::string shown;
  for (char c : shorten_for_message(text_for_display(text), max_characters)) {
    if (c == '\n' || c == '\t') {
      shown += REPLACEMENT_CHARACTER;
    } else {
      shown.push_back(c);
    }
  }
  return shown;
}

void FindingsRecorder::asset_judged(const ListedAsset& asset, AssetVerdict verdict) {
  if (assets_.size() == FINDINGS_ITEM_LIMIT) {
    ++assets_not_shown_;
    return;
  }
  ExaminedAsset& examined = assets_.emplace_back();
  if (asset.name) examined.name = one_line(*asset.name);
  examined.verdict = verdict;
}

void FindingsRecorder::release_judged(const ListedRelease& release, std::optional<ReleasePassOver> passed_over,
                                      const std::optional<ReleaseVersion>& version) {
  if (!passed_over) {
    findings_.assets = std::move(assets_);
    findings_.assets_not_shown = assets_not_shown_;
    if (version) findings_.chosen_version = *version;
  }
  assets_.clear();
  assets_not_shown_ = 0;
  if (findings_.releases.size() == FINDINGS_ITEM_LIMIT) {
    ++findings_.releases_not_shown;
    return;
  }
  // A version parsed from a hostile tag can be long; only the shown part of
  // the tag is kept, so only as many numbers as it can hold are.
  std::optional<ReleaseVersion> kept = version;
  if (kept && kept->size() > FINDINGS_TEXT_LIMIT / 2) kept->resize(FINDINGS_TEXT_LIMIT / 2);
  ExaminedRelease& examined = findings_.releases.emplace_back();
  if (release.tag_name) examined.tag_name = one_line(*release.tag_name);
  examined.passed_over = passed_over;
  examined.version = std::move(kept);
}

}  // namespace corvane
