#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace corvane::testing {

/// One asset as a release list gives it; a null size or digest is left out.
struct AssetEntry {
  std::string name = "corvane.dmg";
  /// "{base}" becomes the local service's own address.
  std::string url = "{base}/image";
  nlohmann::json size = nullptr;
  nlohmann::json digest = nullptr;
};

/// One release as a release list gives it; a null name, and a draft or
/// prerelease flag without a value, are left out.
struct ReleaseEntry {
  std::string tag = "v1.4.0";
  nlohmann::json name = "corvane 1.4.0";
  std::vector<AssetEntry> assets = {AssetEntry{}};
  std::optional<bool> draft;
  std::optional<bool> prerelease;
};

/// The release service's list holding just `release`, as the body it sends.
inline std::string release_list_json(const ReleaseEntry& release) {
  nlohmann::json assets = nlohmann::json::array();
  for (const auto& asset : release.assets) {
    nlohmann::json entry = {{"name", asset.name}, {"url", asset.url}};
    if (!asset.size.is_null()) entry["size"] = asset.size;
    if (!asset.digest.is_null()) entry["digest"] = asset.digest;
    assets.push_back(entry);
  }
  nlohmann::json entry = {{"tag_name", release.tag}};
  if (!release.name.is_null()) entry["name"] = release.name;
  if (release.draft) entry["draft"] = *release.draft;
  if (release.prerelease) entry["prerelease"] = *release.prerelease;
  entry["assets"] = assets;
  return nlohmann::json::array({entry}).dump();
}

/// The release service's list as it gives a release whose one image,
/// corvane-1.4.0.dmg at "{base}/repos/o/r/releases/assets/7", is in upload
/// `state`: listed as soon as its upload begins, with size 0 and a null
/// digest until it ends.
inline std::string release_list_with_upload(const std::string& state) {
  return R"([{"url": "{base}/repos/o/r/releases/1", "id": 1, "tag_name": "v1.4.0", "name": "corvane 1.4.0", )"
         R"("draft": false, "prerelease": false, "assets": [{"url": "{base}/repos/o/r/releases/assets/7", "id": 7, )"
         R"("name": "corvane-1.4.0.dmg", "label": null, "content_type": "application/x-apple-diskimage", )"
         R"("state": ")" +
         state +
         R"(", "size": 0, "digest": null, "download_count": 0, "created_at": "2027-01-03T04:00:00Z", )"
         R"("updated_at": "2027-01-03T04:00:00Z"}]}])";
}

}  // namespace corvane::testing
