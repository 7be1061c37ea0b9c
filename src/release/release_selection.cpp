#include "release/release_selection.hpp"

#include <utility>

#include "release/release_version.hpp"

namespace corvane {

void InstallerSearch::consider(ListedAsset asset) {
  if (state_ != State::searching) return;
  if (!asset.name) {
    state_ = State::failed;
    return;
  }
  if (!asset.name->ends_with(".dmg")) return;
  if (!asset.url) {
    state_ = State::failed;
    return;
  }
  state_ = State::found;
  installer_ = InstallerChoice{.version_label = {},
                               .asset_name = std::move(*asset.name),
                               .asset_url = std::move(*asset.url),
                               .listed = {.size = asset.size, .sha256 = std::move(asset.sha256)}};
}

void ReleaseSelection::judge(ListedRelease release) {
  if (settled()) return;
  if (release.draft || release.prerelease || !release.tag_name || release.tag_name->empty()) return;
  const auto version = parse_release_tag(*release.tag_name);
  if (!version || compare_release_versions(*version, MINIMUM_RELEASE_VERSION) < 0) return;
  chosen_ = Release{.tag_name = std::move(*release.tag_name),
                    .version_label = release.name ? std::move(*release.name) : std::string("latest"),
                    .installer = release.assets ? release.assets->take() : std::nullopt};
  if (chosen_->installer) chosen_->installer->version_label = chosen_->version_label;
}

}  // namespace corvane
