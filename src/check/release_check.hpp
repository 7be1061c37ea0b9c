#pragma once

#include <span>
#include <string_view>

#include "release/release_service.hpp"

namespace corvane {

/// The release check: reads the release list the installer would read (the
/// service's by default) with the installer's own client, bounds and
/// selection, prints what the installer would choose and why, and returns
/// the exit status: 0 when the check passes, 1 when it fails (the reason on
/// one line on standard error), 2 for a usage failure. Shows no window and
/// opens nothing. `arguments` excludes the program's name.
int run_release_check(std::span<const std::string_view> arguments, const ReleaseService& service);

}  // namespace corvane
