#include "release/release_assembly.hpp"

#include <optional>
#include <string_view>
#include <utility>

namespace corvane {
namespace {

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

bool ReleaseAssembly::open_release() {
  if (selection_.settled()) return false;
  release_ = {};
  return true;
}

void ReleaseAssembly::release_key(const std::string& name) { release_member_ = reset_release_member(name); }

void ReleaseAssembly::release_value(const ScalarValue& value) {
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

bool ReleaseAssembly::open_assets() {
  if (std::exchange(release_member_, ReleaseMember::other) != ReleaseMember::assets) return false;
  release_.assets.emplace(selection_.search_assets());
  return true;
}

void ReleaseAssembly::release_value_nested() { release_member_ = ReleaseMember::other; }

void ReleaseAssembly::close_release() { selection_.judge(std::exchange(release_, {})); }

bool ReleaseAssembly::open_asset() {
  if (!searching()) return false;
  asset_ = {};
  return true;
}

void ReleaseAssembly::other_asset() {
  // A settled search ignores what it is given.
  if (release_.assets) release_.assets->consider({});
}

void ReleaseAssembly::asset_key(const std::string& name) { asset_member_ = reset_asset_member(name); }

void ReleaseAssembly::asset_value(const ScalarValue& value) {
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

void ReleaseAssembly::asset_value_nested() { asset_member_ = AssetMember::other; }

void ReleaseAssembly::close_asset() {
  // Only a searching release opens assets, and its search is there.
  if (release_.assets) release_.assets->consider(std::exchange(asset_, {}));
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
    release_.assets_named = true;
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

}  // namespace corvane
