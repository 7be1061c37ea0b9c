#pragma once

// Release lists for every test, in three kinds: small releases a case spells
// out member by member; the list in the shapes recorded from the release
// service as it answers in production (its list's head fields, releases with
// every member it lists, a list spread over pages named in Link); and a list
// with an image still being uploaded. "{base}" becomes the local service's
// own address.

#include <cstddef>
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

/// The digest every asset from `listed_asset` carries.
inline const std::string LISTED_DIGEST = "sha256:" + std::string(64, 'a');

/// An asset named `name` with a url, a size of 1000 and `LISTED_DIGEST`.
inline nlohmann::json listed_asset(std::string name) {
  return {{"name", std::move(name)}, {"url", "https://example.invalid/a"}, {"size", 1000}, {"digest", LISTED_DIGEST}};
}

/// A release named "Corvane" tagged `tag` (any JSON, so a case can give a
/// tag of the wrong type) with `assets`.
inline nlohmann::json listed_release(nlohmann::json tag,
                                     nlohmann::json assets = nlohmann::json::array({listed_asset("corvane.dmg")})) {
  return {{"tag_name", std::move(tag)}, {"name", "Corvane"}, {"assets", std::move(assets)}};
}

/// `object` with member `key` set to `value`.
inline nlohmann::json with_member(nlohmann::json object, const std::string& key, nlohmann::json value) {
  object[key] = std::move(value);
  return object;
}

/// Where the list sits under the service's address, and where its later
/// pages are: the service names them under another path of the same host.
inline constexpr const char* SERVICE_LIST_BASE = "/repos/owner/corvane";
inline constexpr const char* SERVICE_LIST_PATH = "/repos/owner/corvane/releases";
inline constexpr const char* SERVICE_PAGES_PATH = "/repositories/7/releases";

/// The head fields of a list page, Link given when not empty: two Vary
/// fields, an ETag, the request allowance's five fields and the rest.
inline nlohmann::json service_list_head(const std::string& link) {
  nlohmann::json fields = nlohmann::json::array({
      {"Date", "Sun, 03 Jan 2027 04:00:00 GMT"},
      {"Content-Type", "application/json; charset=utf-8"},
      {"Cache-Control", "public, max-age=60, s-maxage=60"},
      {"Vary", "Accept, Accept-Encoding, Accept, X-Requested-With"},
      {"ETag", "W/\"5d8f0b8e7c2a41f39b1d6e0a2c4f7b93e1a0d2c6b8f4e7a1c3d5b9e0f2a4c6d8\""},
      {"X-RateLimit-Limit", "60"},
      {"X-RateLimit-Remaining", "57"},
      {"X-RateLimit-Reset", "1798948800"},
      {"X-RateLimit-Used", "3"},
      {"X-RateLimit-Resource", "core"},
      {"Access-Control-Expose-Headers",
       "ETag, Link, Location, Retry-After, X-RateLimit-Limit, X-RateLimit-Remaining, X-RateLimit-Used, "
       "X-RateLimit-Resource, X-RateLimit-Reset"},
      {"Access-Control-Allow-Origin", "*"},
      {"Strict-Transport-Security", "max-age=31536000; includeSubdomains; preload"},
      {"X-Frame-Options", "deny"},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "origin-when-cross-origin, strict-origin-when-cross-origin"},
      {"Content-Security-Policy", "default-src 'none'"},
      {"Vary", "Accept-Encoding, Accept, X-Requested-With"},
      {"X-Request-Id", "C3F1:2B7A:1A2B3C:1B2C3D:6778A0B0"},
  });
  if (!link.empty()) fields.push_back({"Link", link});
  return fields;
}

/// The Link value of page `page` of `last`, in the service's form: next and
/// last on the first page, prev and first too on the others, none of next
/// and last on the last one.
inline std::string service_page_links(int page, int last) {
  const auto at = [](int n) {
    return "<{base}" + std::string(SERVICE_PAGES_PATH) + "?page=" + std::to_string(n) + ">";
  };
  std::vector<std::string> links;
  if (page > 1) links.push_back(at(page - 1) + "; rel=\"prev\"");
  if (page < last) links.push_back(at(page + 1) + "; rel=\"next\"");
  if (page < last) links.push_back(at(last) + "; rel=\"last\"");
  if (page > 1) links.push_back(at(1) + "; rel=\"first\"");
  std::string value;
  for (const auto& link : links) value += (value.empty() ? "" : ", ") + link;
  return value;
}

inline nlohmann::json service_person() {
  return {{"login", "corvane-bot"},
          {"id", 41898282},
          {"node_id", "MDM6Qm90NDE4OTgyODI="},
          {"avatar_url", "https://avatars.example.test/u/41898282?v=4"},
          {"gravatar_id", ""},
          {"url", "{base}/users/corvane-bot"},
          {"type", "Bot"},
          {"site_admin", false}};
}

/// A release with every member the service lists; its one asset a disk
/// image of `size` bytes at "{base}/image".
inline nlohmann::json service_release(int id, const std::string& tag, bool prerelease, std::size_t size = 300000,
                                      const std::string& digest = {}) {
  const std::string self = "{base}" + std::string(SERVICE_LIST_PATH) + "/" + std::to_string(id);
  const nlohmann::json asset = {
      {"url", "{base}/image"},
      {"id", 9000 + id},
      {"node_id", "RA_kwDOAbc" + std::to_string(id)},
      {"name", "Corvane-" + tag.substr(1) + ".dmg"},
      {"label", ""},
      {"uploader", service_person()},
      {"content_type", "application/x-apple-diskimage"},
      {"state", "uploaded"},
      {"size", size},
      {"digest", digest.empty() ? nlohmann::json(nullptr) : nlohmann::json(digest)},
      {"download_count", 12},
      {"created_at", "2027-01-02T03:04:05Z"},
      {"updated_at", "2027-01-02T03:05:06Z"},
      {"browser_download_url", "https://downloads.example.test/owner/corvane/" + tag + ".dmg"},
  };
  return {{"url", self},
          {"assets_url", self + "/assets"},
          {"upload_url",
           "https://uploads.example.test/repos/owner/corvane/releases/" + std::to_string(id) + "/assets{?name,label}"},
          {"html_url", "https://www.example.test/owner/corvane/releases/tag/" + tag},
          {"id", id},
          {"author", service_person()},
          {"node_id", "RE_kwDOAbc" + std::to_string(id)},
          {"tag_name", tag},
          {"target_commitish", "main"},
          {"name", "corvane " + tag.substr(1)},
          {"draft", false},
          {"prerelease", prerelease},
          {"created_at", "2027-01-02T03:00:00Z"},
          {"published_at", "2027-01-02T03:10:00Z"},
          {"assets", nlohmann::json::array({asset})},
          {"tarball_url", "{base}/repos/owner/corvane/tarball/" + tag},
          {"zipball_url", "{base}/repos/owner/corvane/zipball/" + tag},
          {"body", "Nightly build.\r\n\r\n* Fixes and changes since the last one."}};
}

/// A page of the service's 30 nightly pre-releases, newest first.
inline nlohmann::json service_nightly_page(int page) {
  nlohmann::json releases = nlohmann::json::array();
  for (int i = 0; i < 30; ++i) {
    const int n = 1000 - (page - 1) * 30 - i;
    releases.push_back(service_release(n, "v1.5.0-nightly." + std::to_string(n), true));
  }
  return releases;
}

/// The routes of a list of `pages` pages: nightly pre-releases throughout,
/// then, when `production` is not null, that release at the head of the
/// last page. The first page is sent gzip-compressed, the others chunked,
/// as the service sends them.
inline nlohmann::json service_pages(int pages, const nlohmann::json& production) {
  nlohmann::json routes = nlohmann::json::object();
  for (int page = 1; page <= pages; ++page) {
    nlohmann::json body = service_nightly_page(page);
    if (page == pages && !production.is_null()) body.insert(body.begin(), production);
    nlohmann::json route = {{"headers", service_list_head(service_page_links(page, pages))}, {"body", body.dump()}};
    if (page == 1) {
      route["gzip"] = true;
      routes[SERVICE_LIST_PATH] = route;
    } else {
      route["chunked"] = true;
      routes[std::string(SERVICE_PAGES_PATH) + "?page=" + std::to_string(page)] = route;
    }
  }
  return routes;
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
