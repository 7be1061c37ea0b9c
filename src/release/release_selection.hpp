#pragma once

#include <expected>
#include <optional>

#include "release/list/listed_release.hpp"
#include "release/release_types.hpp"
#include "release/release_version.hpp"

namespace corvane {

/// Why the selection passes over a release, the first reason that holds in
/// the order the selection tests them.
enum class ReleasePassOver { draft, prerelease, missing_tag, empty_tag, tag_not_v, below_minimum };

/// What the installer search makes of one asset.
enum class AssetVerdict {
  /// Passed over: the name does not end in ".dmg" (exact bytes).
  not_disk_image,
  /// The search ends with nothing: no string name, ahead of any disk image.
  nameless,
  /// The search ends with nothing: the first disk image has no string url.
  missing_url,
  /// The installer.
  installer,
};

/// Why the installer passes over `release`; nothing when it offers it:
/// published, not a pre-release, tagged "v" + a version at or above
/// MINIMUM_RELEASE_VERSION.
std::optional<ReleasePassOver> release_pass_over(const ListedRelease& release);

/// The version of the release's tag, whenever the tag starts with "v".
std::optional<ReleaseVersion> release_version(const ListedRelease& release);

/// What the search for the installer makes of `asset`, met among a
/// release's assets before any that settled the search.
AssetVerdict asset_verdict(const ListedAsset& asset);

/// The label the release is shown under: its name, or "latest".
std::string release_label(const ListedRelease& release);

/// The disk image the release offers, labelled with release_label, or why
/// it offers none.
std::expected<InstallerChoice, NoImageReason> choose_installer(const ListedRelease& release);

/// The release as the install holds it, with its disk image or why it
/// offers none; only for a release not passed over.
Release release_as_held(const ListedRelease& release);

}  // namespace corvane
