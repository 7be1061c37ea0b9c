#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

/// An asset's members as the list gave them; a member of the wrong type, or
/// a digest that is not "sha256:" and 64 hex digits, is absent.
struct ListedAsset {
  std::optional<std::string> name;
  std::optional<std::string> url;
  std::optional<std::uint64_t> size;
  /// SHA-256 as 64 lower-case hex digits.
  std::optional<std::string> sha256;
  /// The list gives a `state` string other than "uploaded": the service
  /// lists an asset before its upload has finished. A list without `state`
  /// (or with one of another type) speaks of uploaded assets only.
  bool still_uploading = false;
};

/// What is kept of a release's `assets` array: only as far as the search for
/// its installer reads it, and never more than one asset, however many the
/// array holds.
struct ListedAssets {
  /// The assets read before `settling` (or all of them, when none settled
  /// the search) whose names do not end in ".dmg".
  std::size_t passed_over = 0;
  /// The first asset that is not passed over: one without a string name, or
  /// the first disk image. Nothing when the array ran out first.
  std::optional<ListedAsset> settling;
};

/// A release's members as the list gave them; a member of the wrong type is
/// absent.
struct ListedRelease {
  std::optional<std::string> tag_name;
  std::optional<std::string> name;
  bool draft = false;
  bool prerelease = false;
  /// Nothing unless `assets` is an array; when a release names `assets`
  /// more than once, the last one counts.
  std::optional<ListedAssets> assets;
  /// Whether the release names `assets` at all, whatever its type, so one
  /// that shows the release can tell a missing member from one of another
  /// type.
  bool assets_named = false;
};

/// Watches the records go by as the list is read, for a program that shows
/// what the installer decided; the installer sets none. Calls arrive in the
/// list's order: a release's assets, then the release itself. Nothing passed
/// in may be kept beyond the call.
class SelectionObserver {
 public:
  virtual ~SelectionObserver() = default;
  /// The release being read begins an `assets` array. A release may name
  /// `assets` more than once, and only the last one counts: the assets of an
  /// earlier one no longer do.
  virtual void assets_begun() = 0;
  /// An asset of that array, as the search for the installer reads them:
  /// each one up to and including the one that settles the search.
  virtual void asset_read(const ListedAsset& asset) = 0;
  /// A release as it closes; the releases after the chosen one are not read.
  virtual void release_read(const ListedRelease& release) = 0;
};

/// A value that is not a container, as far as the records tell values
/// apart: only the types they read members as; every other value (null, a
/// negative or fractional number) makes a member absent.
struct ScalarValue {
  enum class Kind { other, boolean, count, string };
  Kind kind = Kind::other;
  bool boolean = false;
  std::uint64_t count = 0;
  /// The parser's own string, which a record may take.
  std::string* text = nullptr;
};

/// A member of a release or of an asset that the records hold, by its place
/// in the member table; `none` for a member nobody reads.
struct MemberSlot {
  static constexpr std::size_t NONE = static_cast<std::size_t>(-1);
  std::size_t index = NONE;
  bool read() const { return index != NONE; }
};

/// The release member called `name`, forgotten in `release` so that the
/// value that follows replaces an earlier one (the later value counts).
MemberSlot name_release_member(ListedRelease& release, std::string_view name);
/// Takes `value` for the member; a value of the wrong type leaves it absent.
void take_release_member(ListedRelease& release, MemberSlot member, ScalarValue& value);
/// Whether `member` is the release's `assets`, whose array holds the assets.
bool is_assets_member(MemberSlot member);

/// The same for an asset's members.
MemberSlot name_asset_member(ListedAsset& asset, std::string_view name);
void take_asset_member(ListedAsset& asset, MemberSlot member, ScalarValue& value);

}  // namespace corvane
