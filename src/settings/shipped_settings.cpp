#include "settings/shipped_settings.hpp"

#include <string>

#include "settings/build_settings.hpp"

namespace corvane {

ReleaseService shipped_release_service() {
  ReleaseService service;
  service.base_url = std::string(RELEASE_SERVICE_BASE_URL);
  service.http.trusted_roots_pem = std::string(BUILT_IN_TRUSTED_ROOTS_PEM);
  return service;
}

std::optional<TeamId> shipped_expected_team() { return TeamId::parse(EXPECTED_TEAM_ID); }

}  // namespace corvane
