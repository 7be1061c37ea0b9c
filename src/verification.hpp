#pragma once

#include <chrono>
#include <string_view>

namespace corvane {

enum class Verdict { proceed, withhold };

/// Asks Gatekeeper about the image, falling back to a plain signature check.
/// Only an image that fails both is withheld, after the error dialog says why;
/// an assessment tool that cannot run does not block the installation. A
/// check still running after `limit` is ended and counts as failed.
Verdict verify_installer(std::string_view path, std::chrono::milliseconds limit);

}  // namespace corvane
