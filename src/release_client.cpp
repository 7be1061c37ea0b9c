#include "release_client.hpp"

#include "release_list.hpp"

namespace corvane {

using nlohmann::json;

std::expected<json, std::string> fetch_latest_release(const ReleaseService& service) {
  auto response = http_get({.url = service.base_url + "/releases",
                            .accept = "application/json",
                            .user_agent = std::string(USER_AGENT),
                            .deadline = service.list_deadline},
                           service.http);
  if (!response) return std::unexpected("API error: " + response.error().text);

  auto body = read_whole_body(*response);
  if (!body) {
    // A stalled body is described by the timeout alone; other read faults
    // are reported as the reader's.
    if (body.error().kind == HttpFailureKind::timed_out) return std::unexpected("Parse error: " + body.error().text);
    return std::unexpected("Parse error: Failed to read JSON: " + body.error().text);
  }
  auto releases = read_release_list(*body);
  if (!releases) return std::unexpected("Parse error: " + releases.error());

  auto chosen = select_production_release(*releases);
  if (!chosen) return std::unexpected(std::string("No production release found"));
  return std::move(*chosen);
}

std::expected<InstallerChoice, std::string> choose_installer_asset(const json& release) {
  const auto no_installer = [] { return std::unexpected(std::string(NO_INSTALLER_MESSAGE)); };
  InstallerChoice choice;
  const json* name = string_member(release, "name");
  choice.version_label = name ? name->get<std::string>() : "latest";

  auto assets = release.find("assets");
  if (assets == release.end() || !assets->is_array() || assets->empty()) return no_installer();
  for (const auto& asset : *assets) {
    const json* asset_name = string_member(asset, "name");
    if (!asset_name) return no_installer();
    const auto& text = asset_name->get_ref<const std::string&>();
    if (!text.ends_with(".dmg")) continue;
    const json* url = string_member(asset, "url");
    if (!url) return no_installer();
    choice.asset_name = text;
    choice.asset_url = url->get<std::string>();
    return choice;
  }
  return no_installer();
}

}  // namespace corvane
