#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace corvane {

/// What the release list says the image must be; either may be unknown.
struct ListedIntegrity {
  std::optional<std::uint64_t> size;
  /// SHA-256 as 64 lower-case hex digits.
  std::optional<std::string> sha256;
  /// The list shows the image's upload as not yet finished. Its address
  /// then answers nothing until the upload ends, and the size and digest it
  /// lists (0 and none) describe no finished image, so neither is kept: an
  /// image that has arrived meanwhile is not judged by them.
  bool still_uploading = false;
};

/// The disk image the install phase fetches, and the release label it is
/// shown under.
struct InstallerChoice {
  std::string version_label;
  std::string asset_name;
  std::string asset_url;
  /// What the release list says of the image, checked as it arrives.
  ListedIntegrity listed;
};

/// Why a release offers the installer no disk image, as its `assets` member
/// that counts (the last one named) shows.
enum class NoImageReason {
  /// The release names no `assets`.
  no_assets,
  /// `assets` is not an array, so it counts as absent.
  assets_not_array,
  assets_empty,
  /// An asset without a string name comes before any disk image.
  nameless_asset,
  /// The first disk image has no string url.
  image_without_url,
  /// No asset's name ends in ".dmg".
  no_disk_image,
};

/// The release the update check settled on, reduced to what the install
/// needs; the list itself is not kept.
struct Release {
  std::string tag_name;
  /// The release's `name` when it is a string, else "latest".
  std::string version_label;
  /// The first asset whose name ends in ".dmg", labelled with
  /// `version_label`, or why the assets offer no usable one (missing,
  /// empty, a nameless asset before it, or no string url). A release
  /// nothing was read into names no assets.
  std::expected<InstallerChoice, NoImageReason> installer = std::unexpected(NoImageReason::no_assets);
};

}  // namespace corvane
