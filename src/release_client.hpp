#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "http.hpp"

namespace corvane {

/// User-Agent of every request to the release service.
inline constexpr std::string_view USER_AGENT = "corvane-installer/1.0";

/// Where the release service lives and how to reach it.
struct ReleaseService {
  std::string base_url;  // an origin, no trailing slash
  HttpSettings http;
  /// The whole release-list request, redirects and body included.
  std::chrono::milliseconds list_deadline{120000};
  /// The slowest average a disk-image download may keep up.
  MinimumSpeed download_minimum_speed{};
};

/// What the release list says the image must be; either may be unknown.
struct ListedIntegrity {
  std::optional<std::uint64_t> size;
  /// SHA-256 as 64 lower-case hex digits.
  std::optional<std::string> sha256;
};

/// What the update check hands to the install phase.
struct InstallerChoice {
  std::string version_label;
  std::string asset_name;
  std::string asset_url;
  ListedIntegrity listed;
};

inline constexpr std::string_view NO_INSTALLER_MESSAGE = "No macOS installer (.dmg) found in the latest release.";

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

/// The first production release at or above the minimum version, read from
/// the service within RELEASE_LIST_SIZE_LIMIT bytes and RELEASE_LIST_TOKEN_LIMIT
/// for any one value. Fails with "API error: ...", "Parse error: ..." (among
/// them the texts for a list past either bound) or "No production release
/// found".
std::expected<Release, std::string> fetch_latest_release(const ReleaseService& service);

/// The label and disk-image asset of a release; fails with NO_INSTALLER_MESSAGE.
std::expected<InstallerChoice, std::string> choose_installer_asset(const Release& release);

}  // namespace corvane
