#pragma once

#include <string>
#include <string_view>

namespace corvane {

/// The run's own words before a failed download it tells of, whatever failed:
/// the folder, the lock, the request or the disk.
inline constexpr std::string_view DOWNLOAD_FAILURE_PREFIX = "Download failed: ";

/// A download that failed for `reason`, as the user reads it: the run's
/// words before it, the whole made safe to show.
std::string download_failure_message(std::string_view reason);

}  // namespace corvane
