#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

/// What the release list says the image must be; either may be unknown.
struct ListedIntegrity {
  std::optional<std::uint64_t> size;
  /// SHA-256 as 64 lower-case hex digits.
  std::optional<std::string> sha256;
};

/// The disk image a release offers, as the list describes it.
struct InstallerAsset {
  std::string name;
  std::string url;
  ListedIntegrity listed;
};

/// The release the update check settled on, reduced to what the install
/// needs; the list itself is not kept.
struct Release {
  std::string tag_name;
  /// The release's `name` when it is a string, else "latest".
  std::string version_label;
  /// The first asset whose name ends in ".dmg"; nothing when the assets
  /// offer no usable one (missing, empty, a nameless asset before it, or no
  /// string url).
  std::optional<InstallerAsset> installer;
};

/// What the update check hands to the install phase.
struct InstallerChoice {
  std::string version_label;
  std::string asset_name;
  std::string asset_url;
  ListedIntegrity listed;
};

}  // namespace corvane
