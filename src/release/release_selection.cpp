#include "release/release_selection.hpp"

#include <utility>

#include "release/release_version.hpp"

namespace corvane {

void InstallerSearch::settle(const ListedAsset& asset, AssetVerdict verdict) {
  if (observer_) observer_->asset_judged(asset, verdict);
}

void InstallerSearch::consider(ListedAsset asset) {
  if (state_ != State::searching) return;
  if (!asset.name) {
    state_ = State::failed;
    settle(asset, AssetVerdict::nameless);
    return;
  }
  if (!asset.name->ends_with(".dmg")) {
    settle(asset, AssetVerdict::not_disk_image);
    return;
  }
  if (!asset.url) {
    state_ = State::failed;
    settle(asset, AssetVerdict::missing_url);
    return;
  }
  state_ = State::found;
  settle(asset, AssetVerdict::installer);
  installer_ = InstallerChoice{.version_label = {},
                               .asset_name = std::move(*asset.name),
                               .asset_url = std::move(*asset.url),
                               .listed = {.size = asset.size, .sha256 = std::move(asset.sha256)}};
}

InstallerSearch ReleaseSelection::search_assets() {
  if (observer_) observer_->assets_begun();
  return InstallerSearch(observer_);
}

std::optional<ReleasePassOver> ReleaseSelection::pass_over(const ListedRelease& release,
                                                           const std::optional<ReleaseVersion>& version) const {
  if (release.draft) return ReleasePassOver::draft;
  if (release.prerelease) return ReleasePassOver::prerelease;
  if (!release.tag_name) return ReleasePassOver::missing_tag;
  if (release.tag_name->empty()) return ReleasePassOver::empty_tag;
  if (!version) return ReleasePassOver::tag_not_v;
  if (compare_release_versions(*version, MINIMUM_RELEASE_VERSION) < 0) return ReleasePassOver::below_minimum;
  return std::nullopt;
}

void ReleaseSelection::judge(ListedRelease release) {
  if (settled()) return;
  const auto version = release.tag_name ? parse_release_tag(*release.tag_name) : std::nullopt;
  const auto passed_over = pass_over(release, version);
  if (observer_) observer_->release_judged(release, passed_over, version);
  if (passed_over) return;
  // A release without a tag is passed over above.
  // NOLINTNEXTLINE(bugprone-unchecked-optional-access)
  chosen_ = Release{.tag_name = std::move(*release.tag_name),
                    .version_label = release.name ? std::move(*release.name) : std::string("latest"),
                    .installer = release.assets ? release.assets->take() : std::nullopt};
  if (chosen_->installer) chosen_->installer->version_label = chosen_->version_label;
}

}  // namespace corvane
