#pragma once

#include <chrono>
#include <optional>

#include "release/release_service.hpp"
#include "verification/team_id.hpp"

namespace corvane {

/// How long spctl and codesign may take in a shipped program: the assessment
/// may consult the network, and one that never answers must not hold the
/// program for ever.
inline constexpr std::chrono::milliseconds SHIPPED_VERIFICATION_LIMIT{120000};

/// The release service as the build fixes it: its address and the only roots
/// it may chain to, with the client's own bounds.
ReleaseService shipped_release_service();

/// The team whose Developer ID signature the image must carry, as the build
/// fixes it; nothing when the build sets no pin.
std::optional<TeamId> shipped_expected_team();

}  // namespace corvane
