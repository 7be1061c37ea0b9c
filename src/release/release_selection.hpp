#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "release/release_types.hpp"

namespace corvane {

/// An asset's members as the list gave them; a member of the wrong type, or
/// a digest that is not "sha256:" and 64 hex digits, is absent.
struct ListedAsset {
  std::optional<std::string> name;
  std::optional<std::string> url;
  std::optional<std::uint64_t> size;
  std::optional<std::string> sha256;
};

/// The search for a release's installer, fed one asset at a time in the
/// list's order: the first asset whose name ends in ".dmg" is the installer
/// when it has a url. A nameless asset before it, or a url missing on it,
/// ends the search with nothing, and so does running out of assets.
class InstallerSearch {
 public:
  /// False once an asset settled the search; later assets need not be read.
  bool searching() const { return state_ == State::searching; }
  /// Takes the next asset; an element that is not an object counts as an
  /// asset without members.
  void consider(ListedAsset asset);
  /// The installer, when the search found one; its label is the release's
  /// to give.
  std::optional<InstallerChoice> take() { return std::move(installer_); }

 private:
  enum class State { searching, found, failed };

  State state_ = State::searching;
  std::optional<InstallerChoice> installer_;
};

/// A release's members as the list gave them; a member of the wrong type is
/// absent.
struct ListedRelease {
  std::optional<std::string> tag_name;
  std::optional<std::string> name;
  bool draft = false;
  bool prerelease = false;
  /// Nothing unless `assets` is an array.
  std::optional<InstallerSearch> assets;
};

/// Judges each release as it closes and keeps the first, in the list's
/// order, that the installer offers: published, not a pre-release, tagged
/// "v" + a version at or above MINIMUM_RELEASE_VERSION.
class ReleaseSelection {
 public:
  /// True once a release is chosen; the rest of the list is not judged.
  bool settled() const { return chosen_.has_value(); }
  void judge(ListedRelease release);
  std::optional<Release>& chosen() { return chosen_; }

 private:
  std::optional<Release> chosen_;
};

}  // namespace corvane
