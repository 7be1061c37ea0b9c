#include "release/release_selection.hpp"

namespace corvane {

std::optional<ReleaseVersion> release_version(const ListedRelease& release) {
  return release.tag_name ? parse_release_tag(*release.tag_name) : std::nullopt;
}

std::optional<ReleasePassOver> release_pass_over(const ListedRelease& release) {
  if (release.draft) return ReleasePassOver::draft;
  if (release.prerelease) return ReleasePassOver::prerelease;
  if (!release.tag_name) return ReleasePassOver::missing_tag;
  if (release.tag_name->empty()) return ReleasePassOver::empty_tag;
  const auto version = release_version(release);
  if (!version) return ReleasePassOver::tag_not_v;
  if (compare_release_versions(*version, MINIMUM_RELEASE_VERSION) < 0) return ReleasePassOver::below_minimum;
  return std::nullopt;
}

AssetVerdict asset_verdict(const ListedAsset& asset) {
  if (!asset.name) return AssetVerdict::nameless;
  if (!asset.name->ends_with(".dmg")) return AssetVerdict::not_disk_image;
  if (!asset.url) return AssetVerdict::missing_url;
  return AssetVerdict::installer;
}

std::string release_label(const ListedRelease& release) { return release.name.value_or("latest"); }

std::expected<InstallerChoice, NoImageReason> choose_installer(const ListedRelease& release) {
  if (!release.assets) {
    return std::unexpected(release.assets_named ? NoImageReason::assets_not_array : NoImageReason::no_assets);
  }
  const ListedAssets& assets = *release.assets;
  if (!assets.settling) {
    return std::unexpected(assets.passed_over == 0 ? NoImageReason::assets_empty : NoImageReason::no_disk_image);
  }
  const ListedAsset& asset = *assets.settling;
  switch (asset_verdict(asset)) {
    case AssetVerdict::nameless:
      return std::unexpected(NoImageReason::nameless_asset);
    case AssetVerdict::missing_url:
      return std::unexpected(NoImageReason::image_without_url);
    case AssetVerdict::not_disk_image:
      // The reader keeps no such asset as the one that settled the search.
      return std::unexpected(NoImageReason::no_disk_image);
    case AssetVerdict::installer:
      break;
  }
  const ListedIntegrity listed = asset.still_uploading ? ListedIntegrity{.still_uploading = true}
                                                       : ListedIntegrity{.size = asset.size, .sha256 = asset.sha256};
  // NOLINTBEGIN(bugprone-unchecked-optional-access): the verdict says both are there.
  return InstallerChoice{
      .version_label = release_label(release), .asset_name = *asset.name, .asset_url = *asset.url, .listed = listed};
  // NOLINTEND(bugprone-unchecked-optional-access)
}

Release release_as_held(const ListedRelease& release) {
  return Release{.tag_name = release.tag_name.value_or(""),
                 .version_label = release_label(release),
                 .installer = choose_installer(release)};
}

}  // namespace corvane
