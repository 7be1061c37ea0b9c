#include "check/release_findings.hpp"

#include <utility>

#include "base/text.hpp"
#include "download/download_target.hpp"
#include "messages/obstacle_sentence.hpp"
#include "messages/run_messages.hpp"
#include "release/release_client.hpp"

namespace corvane {
namespace {

constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

// The longest failure line kept.
constexpr std::size_t FAILURE_TEXT_LIMIT = 2000;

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

void FindingsRecorder::forget_assets() {
  assets_.clear();
  assets_not_shown_ = 0;
}

void FindingsRecorder::assets_begun() { forget_assets(); }

void FindingsRecorder::asset_read(const ListedAsset& asset) {
  if (assets_.size() == FINDINGS_ITEM_LIMIT) {
    ++assets_not_shown_;
    return;
  }
  ExaminedAsset& examined = assets_.emplace_back();
  if (asset.name) examined.name = one_line(*asset.name);
  examined.verdict = asset_verdict(asset);
}

void FindingsRecorder::release_read(const ListedRelease& release) {
  const auto passed_over = release_pass_over(release);
  const auto version = release_version(release);
  if (!passed_over) {
    // Assets read from an `assets` array that a later member of another
    // type replaced do not count, as the array does not.
    if (release.assets) {
      findings_.assets = std::move(assets_);
      findings_.assets_not_shown = assets_not_shown_;
    }
    if (version) findings_.chosen_version = *version;
  }
  forget_assets();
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

void record_outcome(ReleaseFindings& findings, UpdateCheck update) {
  if (!update.choice) {
    findings.failure = one_line(
        with_obstacle_sentence(update_check_failure_text(update), widened<Obstacle>(update.choice.error().obstacle)),
        FAILURE_TEXT_LIMIT);
  } else if (auto target = check_download_target(update.choice->asset_url, update.choice->asset_name); !target) {
    findings.failure = one_line(std::string(DOWNLOAD_FAILURE_PREFIX) + target.error(), FAILURE_TEXT_LIMIT);
  }
  findings.chosen = std::move(update.release);
  findings.list = std::move(update.list);
}

}  // namespace corvane
