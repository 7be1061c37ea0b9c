#pragma once

#include <string_view>

namespace corvane {

/// Where the release service lists its releases, below "/releases": an
/// http(s) origin with an optional path, fixed when the program is built.
extern const std::string_view RELEASE_SERVICE_BASE_URL;

/// Apple Team ID whose Developer ID signature the downloaded image must
/// carry, fixed when the program is built; empty when there is no such pin.
extern const std::string_view EXPECTED_TEAM_ID;

/// The only root certificates a release service may chain to, in PEM form.
extern const std::string_view BUILT_IN_TRUSTED_ROOTS_PEM;

}  // namespace corvane
