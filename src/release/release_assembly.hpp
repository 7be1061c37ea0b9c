#pragma once

#include <cstdint>
#include <string>

#include "release/release_selection.hpp"

namespace corvane {

/// A value that is not a container, as far as the assembly tells values
/// apart: only the types it reads members as; every other value (null, a
/// negative or fractional number) makes a member absent.
struct ScalarValue {
  enum class Kind { other, boolean, count, string };
  Kind kind = Kind::other;
  bool boolean = false;
  std::uint64_t count = 0;
  /// The parser's own string, which the assembly may move from.
  std::string* text = nullptr;
};

/// Builds the release being read, and the asset being read in it, from the
/// members the list reader finds where it is, and hands each release to
/// `selection` as it closes, each asset to the release's installer search.
/// A member named again is reset first, so the later value counts; a member
/// of the wrong type is left absent. A member's value that is a container
/// (other than a release's `assets` array) is of the wrong type.
class ReleaseAssembly {
 public:
  /// `selection` must outlive the assembly.
  explicit ReleaseAssembly(ReleaseSelection& selection) : selection_(selection) {}

  /// Starts a release; false once the selection is settled, when the rest
  /// of the list is not assembled.
  bool open_release();
  void release_key(const std::string& name);
  void release_value(const ScalarValue& value);
  /// An array as the member value just named: true when it is the release's
  /// `assets`, whose elements are then the assets searched.
  bool open_assets();
  /// A container as a member value that is not read.
  void release_value_nested();
  void close_release();

  /// Starts an asset; false once the search is settled and later assets
  /// need not be read.
  bool open_asset();
  /// An element of the assets that is not an object (or one not read): an
  /// asset without a name, which ends the search.
  void other_asset();
  void asset_key(const std::string& name);
  void asset_value(const ScalarValue& value);
  /// A container as an asset's member value, which is not read.
  void asset_value_nested();
  void close_asset();

 private:
  enum class ReleaseMember { other, tag_name, name, draft, prerelease, assets };
  enum class AssetMember { other, name, url, size, digest };

  bool searching() const { return release_.assets && release_.assets->searching(); }
  ReleaseMember reset_release_member(const std::string& name);
  AssetMember reset_asset_member(const std::string& name);

  ReleaseSelection& selection_;
  ReleaseMember release_member_ = ReleaseMember::other;
  AssetMember asset_member_ = AssetMember::other;
  ListedRelease release_;
  ListedAsset asset_;
};

}  // namespace corvane
