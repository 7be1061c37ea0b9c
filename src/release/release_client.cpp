#include "release/release_client.hpp"

#include <span>

#include "http/http.hpp"
#include "release/release_list.hpp"

namespace corvane {

std::expected<Release, std::string> fetch_latest_release(const ReleaseService& service) {
  auto response = http_get({.url = service.base_url + "/releases",
                            .accept = "application/json",
                            .user_agent = std::string(USER_AGENT),
                            .deadline = service.list_deadline},
                           service.http);
  if (!response) return std::unexpected("API error: " + response.error().text);

  auto chosen = read_release_list([&](std::span<char> buffer) { return response->read(buffer); });
  if (!chosen) return std::unexpected("Parse error: " + chosen.error());
  auto& found = *chosen;
  if (!found) return std::unexpected(std::string("No production release found"));
  return std::move(*found);
}

std::expected<InstallerChoice, std::string> choose_installer_asset(const Release& release) {
  if (!release.installer) return std::unexpected(std::string(NO_INSTALLER_MESSAGE));
  return InstallerChoice{.version_label = release.version_label,
                         .asset_name = release.installer->name,
                         .asset_url = release.installer->url,
                         .listed = release.installer->listed};
}

}  // namespace corvane
