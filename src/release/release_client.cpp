#include "release/release_client.hpp"

#include <span>

#include "http/http.hpp"
#include "release/release_list.hpp"

namespace corvane {

std::expected<Release, std::string> fetch_latest_release(const ReleaseService& service) {
  return fetch_latest_release(service, release_list_url(service), nullptr);
}

std::string release_list_url(const ReleaseService& service) { return service.base_url + "/releases"; }

std::expected<Release, std::string> fetch_latest_release(const ReleaseService& service, std::string_view list_url,
                                                         SelectionObserver* observer) {
  auto response = http_get({.url = std::string(list_url),
                            .accept = "application/json",
                            .user_agent = std::string(USER_AGENT),
                            .deadline = service.list_deadline},
                           service.http);
  if (!response) return std::unexpected("API error: " + response.error().text);
  return latest_release_in([&](std::span<char> buffer) { return response->read(buffer); }, observer);
}

std::expected<Release, std::string> latest_release_in(const BodyPull& pull, SelectionObserver* observer) {
  auto chosen = read_release_list(pull, RELEASE_LIST_SIZE_LIMIT, RELEASE_LIST_TOKEN_LIMIT, observer);
  if (!chosen) return std::unexpected("Parse error: " + chosen.error());
  auto& found = *chosen;
  if (!found) return std::unexpected(std::string("No production release found"));
  return std::move(*found);
}

std::expected<InstallerChoice, std::string> choose_installer_asset(const Release& release) {
  if (!release.installer) return std::unexpected(std::string(NO_INSTALLER_MESSAGE));
  return *release.installer;
}

}  // namespace corvane
