#include "release/release_assembly.hpp"

#include <optional>
#include <string_view>
#include <utility>

namespace corvane {
namespace {

// Depths of the containers the assembly looks into.
constexpr std::size_t RELEASE_DEPTH = 2;
constexpr std::size_t ASSETS_DEPTH = 3;
constexpr std::size_t ASSET_DEPTH = 4;

constexpr std::string_view DIGEST_PREFIX = "sha256:";

std::optional<std::string> sha256_of_digest(std::string_view digest) {
  if (!digest.starts_with(DIGEST_PREFIX) || digest.size() != DIGEST_PREFIX.size() + 64) return std::nullopt;
  std::string hex;
  hex.reserve(64);
  for (char c : digest.substr(DIGEST_PREFIX.size())) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    hex.push_back(c);
  }
  return hex;
}

}  // namespace

void ReleaseAssembly::value(std::size_t depth, const ScalarValue& value) {
  if (depth == RELEASE_DEPTH && release_open_) {
    apply_release_member(value);
  } else if (depth == ASSETS_DEPTH && assets_open_) {
    // An asset that is not an object has no name, which ends the search.
    // NOLINTNEXTLINE(bugprone-unchecked-optional-access): searching() holds only with the assets set
    if (searching()) release_.assets->consider({});
  } else if (depth == ASSET_DEPTH && asset_open_) {
    apply_asset_member(value);
  }
}

void ReleaseAssembly::key(std::size_t depth, const std::string& name) {
  if (depth == RELEASE_DEPTH && release_open_) {
    release_member_ = reset_release_member(name);
  } else if (depth == ASSET_DEPTH && asset_open_) {
    asset_member_ = reset_asset_member(name);
  }
}

void ReleaseAssembly::open_object(std::size_t depth) {
  if (depth == RELEASE_DEPTH && !selection_.settled()) {
    release_open_ = true;
    release_ = {};
  } else if (depth == ASSET_DEPTH && searching()) {
    asset_open_ = true;
    asset_ = {};
  } else {
    nested_in(depth - 1);
  }
}

void ReleaseAssembly::close_object(std::size_t depth) {
  if (depth == ASSET_DEPTH && asset_open_) {
    asset_open_ = false;
    // NOLINTNEXTLINE(bugprone-unchecked-optional-access): an asset opens only inside a release's assets
    release_.assets->consider(std::exchange(asset_, {}));
  } else if (depth == RELEASE_DEPTH && release_open_) {
    release_open_ = false;
    selection_.judge(std::exchange(release_, {}));
  }
}

void ReleaseAssembly::open_array(std::size_t depth) {
  if (depth == ASSETS_DEPTH && release_open_ && release_member_ == ReleaseMember::assets) {
    assets_open_ = true;
    release_.assets.emplace();
    release_member_ = ReleaseMember::other;
  } else {
    nested_in(depth - 1);
  }
}

void ReleaseAssembly::close_array(std::size_t depth) {
  // Running out of assets, an empty array included, leaves the search
  // without an installer.
  if (depth == ASSETS_DEPTH && assets_open_) assets_open_ = false;
}

void ReleaseAssembly::nested_in(std::size_t depth) {
  if (depth == RELEASE_DEPTH && release_open_) {
    release_member_ = ReleaseMember::other;
  } else if (depth == ASSETS_DEPTH && assets_open_) {
    // NOLINTNEXTLINE(bugprone-unchecked-optional-access): searching() holds only with the assets set
    if (searching()) release_.assets->consider({});
  } else if (depth == ASSET_DEPTH && asset_open_) {
    asset_member_ = AssetMember::other;
  }
}

ReleaseAssembly::ReleaseMember ReleaseAssembly::reset_release_member(const std::string& name) {
  if (name == "tag_name") {
    release_.tag_name.reset();
    return ReleaseMember::tag_name;
  }
  if (name == "name") {
    release_.name.reset();
    return ReleaseMember::name;
  }
  if (name == "draft") {
    release_.draft = false;
    return ReleaseMember::draft;
  }
  if (name == "prerelease") {
    release_.prerelease = false;
    return ReleaseMember::prerelease;
  }
  if (name == "assets") {
    release_.assets.reset();
    return ReleaseMember::assets;
  }
  return ReleaseMember::other;
}

ReleaseAssembly::AssetMember ReleaseAssembly::reset_asset_member(const std::string& name) {
  if (name == "name") {
    asset_.name.reset();
    return AssetMember::name;
  }
  if (name == "url") {
    asset_.url.reset();
    return AssetMember::url;
  }
  if (name == "size") {
    asset_.size.reset();
    return AssetMember::size;
  }
  if (name == "digest") {
    asset_.sha256.reset();
    return AssetMember::digest;
  }
  return AssetMember::other;
}

void ReleaseAssembly::apply_release_member(const ScalarValue& value) {
  const ReleaseMember member = std::exchange(release_member_, ReleaseMember::other);
  const bool is_string = value.kind == ScalarValue::Kind::string;
  const bool is_true = value.kind == ScalarValue::Kind::boolean && value.boolean;
  switch (member) {
    case ReleaseMember::tag_name:
      if (is_string) release_.tag_name = std::move(*value.text);
      break;
    case ReleaseMember::name:
      if (is_string) release_.name = std::move(*value.text);
      break;
    case ReleaseMember::draft:
      release_.draft = is_true;
      break;
    case ReleaseMember::prerelease:
      release_.prerelease = is_true;
      break;
    case ReleaseMember::assets:
    case ReleaseMember::other:
      break;
  }
}

void ReleaseAssembly::apply_asset_member(const ScalarValue& value) {
  const AssetMember member = std::exchange(asset_member_, AssetMember::other);
  const bool is_string = value.kind == ScalarValue::Kind::string;
  switch (member) {
    case AssetMember::name:
      if (is_string) asset_.name = std::move(*value.text);
      break;
    case AssetMember::url:
      if (is_string) asset_.url = std::move(*value.text);
      break;
    case AssetMember::size:
      if (value.kind == ScalarValue::Kind::count) asset_.size = value.count;
      break;
    case AssetMember::digest:
      if (is_string) asset_.sha256 = sha256_of_digest(*value.text);
      break;
    case AssetMember::other:
      break;
  }
}

}  // namespace corvane
