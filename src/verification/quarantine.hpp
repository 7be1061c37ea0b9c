#pragma once

#include <string_view>

namespace corvane {

/// Marks the file as downloaded, as a browser marks its downloads, so the
/// system gives the application inside the same first-launch check instead of
/// trusting it because a command-line program fetched it. macOS only (a
/// no-op elsewhere) and best effort: a mark that cannot be set changes
/// nothing the installer does.
void mark_as_downloaded(std::string_view path);

}  // namespace corvane
