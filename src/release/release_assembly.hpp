#pragma once

#include <cstddef>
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
/// events inside the list, and hands each release to `selection` as it
/// closes, each asset to the release's installer search. A member named
/// again is reset first, so the later value counts; a member of the wrong
/// type is left absent. Once the selection is settled, releases are no
/// longer assembled.
///
/// `depth` counts the containers open around an event, a container that
/// opens or closes included: 1 is the list, 2 a release, 3 its assets, 4 an
/// asset. The list itself (depth 1) is the event adapter's affair.
class ReleaseAssembly {
 public:
  /// `selection` must outlive the assembly.
  explicit ReleaseAssembly(ReleaseSelection& selection) : selection_(selection) {}

  void value(std::size_t depth, const ScalarValue& value);
  void key(std::size_t depth, const std::string& name);
  void open_object(std::size_t depth);
  void close_object(std::size_t depth);
  void open_array(std::size_t depth);
  void close_array(std::size_t depth);

 private:
  enum class ReleaseMember { other, tag_name, name, draft, prerelease, assets };
  enum class AssetMember { other, name, url, size, digest };

  // The members of the container at `depth` that a nested container just
  // opened in: as a member it is of the wrong type (already reset), as an
  // asset it is not an object.
  void nested_in(std::size_t depth);
  bool searching() const { return assets_open_ && release_.assets && release_.assets->searching(); }
  ReleaseMember reset_release_member(const std::string& name);
  AssetMember reset_asset_member(const std::string& name);
  void apply_release_member(const ScalarValue& value);
  void apply_asset_member(const ScalarValue& value);

  ReleaseSelection& selection_;
  bool release_open_ = false;
  bool assets_open_ = false;
  bool asset_open_ = false;
  ReleaseMember release_member_ = ReleaseMember::other;
  AssetMember asset_member_ = AssetMember::other;
  ListedRelease release_;
  ListedAsset asset_;
};

}  // namespace corvane
