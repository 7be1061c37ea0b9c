#pragma once

#include <cstdint>
#include <optional>

#include "files/download_folder.hpp"
#include "http/obstacle.hpp"

namespace corvane {

/// Whether the file system that holds `folder` (asked through its open
/// descriptor) has room for `needed` bytes, as an unprivileged user may use
/// it: nothing when it has, when `needed` is 0 (size unknown) or when the
/// system cannot say; else the sizes that do not fit.
std::optional<NoRoomForImage> missing_room(const DownloadFolder& folder, std::uint64_t needed);

}  // namespace corvane
