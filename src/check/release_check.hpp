#pragma once

#include <span>
#include <string_view>

#include "check/image_findings.hpp"

namespace corvane {

/// The release check: reads the release list the installer would read (the
/// service's by default) with the installer's own client, bounds and
/// selection, prints what the installer would choose and why, and returns
/// the exit status: 0 when the check passes, 1 when it fails (the reason on
/// one line on standard error), 2 for a usage failure. Shows no window and
/// opens nothing. With --download it fetches the chosen image and checks it
/// with `settings`, the installer's own. `arguments` excludes the program's
/// name.
int run_release_check(std::span<const std::string_view> arguments, const ImageCheckSettings& settings);

}  // namespace corvane
