#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "release/release_types.hpp"
#include "release/release_version.hpp"

namespace corvane {

struct ListedAsset;
struct ListedRelease;

/// Why the selection passed over a release, the first reason that holds in
/// the order the selection tests them.
enum class ReleasePassOver { draft, prerelease, missing_tag, empty_tag, tag_not_v, below_minimum };

/// What the installer search made of one asset.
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

/// Watches the selection's decisions as they are made, for a program that
/// shows them; the installer sets none. Calls arrive in the list's order:
/// a release's assets, then the release itself. Nothing passed in may be
/// kept beyond the call.
class SelectionObserver {
 public:
  virtual ~SelectionObserver() = default;
  /// The release being read begins an `assets` array. A release may name
  /// `assets` more than once, and only the last one counts: verdicts on the
  /// assets of an earlier one no longer do.
  virtual void assets_begun() = 0;
  virtual void asset_judged(const ListedAsset& asset, AssetVerdict verdict) = 0;
  /// `passed_over` is nothing for the chosen release; `version` is the
  /// parsed tag whenever the tag starts with "v".
  virtual void release_judged(const ListedRelease& release, std::optional<ReleasePassOver> passed_over,
                              const std::optional<ReleaseVersion>& version) = 0;
};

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
  InstallerSearch() = default;
  /// A search that tells `observer` (when set; it must outlive the search)
  /// each verdict.
  explicit InstallerSearch(SelectionObserver* observer) : observer_(observer) {}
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

  void settle(const ListedAsset& asset, AssetVerdict verdict);

  State state_ = State::searching;
  std::optional<InstallerChoice> installer_;
  SelectionObserver* observer_ = nullptr;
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
  /// Whether the release names `assets` at all, whatever its type, so one
  /// that shows the release can tell a missing member from one of another
  /// type.
  bool assets_named = false;
};

/// Judges each release as it closes and keeps the first, in the list's
/// order, that the installer offers: published, not a pre-release, tagged
/// "v" + a version at or above MINIMUM_RELEASE_VERSION.
class ReleaseSelection {
 public:
  ReleaseSelection() = default;
  /// A selection that tells `observer` (when set; it must outlive the
  /// selection and its searches) each decision.
  explicit ReleaseSelection(SelectionObserver* observer) : observer_(observer) {}
  /// A new search for the assets of the release being read, which begins
  /// each time the release names `assets` as an array.
  InstallerSearch search_assets();
  /// True once a release is chosen; the rest of the list is not judged.
  bool settled() const { return chosen_.has_value(); }
  void judge(ListedRelease release);
  std::optional<Release>& chosen() { return chosen_; }

 private:
  std::optional<ReleasePassOver> pass_over(const ListedRelease& release,
                                           const std::optional<ReleaseVersion>& version) const;

  std::optional<Release> chosen_;
  SelectionObserver* observer_ = nullptr;
};

}  // namespace corvane
