#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>

#include "base/file_identity.hpp"
#include "verification/image_checks.hpp"
#include "verification/team_id.hpp"

namespace corvane {

/// What the run does with the image once verification is over.
enum class Verdict { proceed, withhold };

/// Asks Gatekeeper about the image, falling back to a plain signature check.
/// Only an image that fails both is withheld, after the error dialog says why;
/// an assessment tool that cannot run does not block the installation. The
/// console lines and the dialog are this function's; the checks beneath it
/// (image_checks.hpp) show nothing, for callers that want only the verdicts.
///
/// With `expected_team`, the signature check also requires a Developer ID
/// signature of that team, and it must pass whatever Gatekeeper said: an
/// image signed by anyone else, or one that cannot be checked, is withheld
/// even when spctl accepts it or cannot run.
///
/// A check still running after `limit` is ended and counts as failed.
///
/// Before each tool the image's path is confirmed to name the file written;
/// when it no longer does, nothing more is run or shown and the failure is
/// confirm_image's text, for the run to report: no verdict can be had on the
/// image then.
std::expected<Verdict, std::string> verify_installer(const WrittenFile& image,
                                                     const std::optional<TeamId>& expected_team,
                                                     std::chrono::milliseconds limit);

}  // namespace corvane
