#pragma once

#include <string>
#include <string_view>

#include "release/release_client.hpp"

namespace corvane {

/// The run's own words before a failed download it tells of, whatever failed:
/// the folder, the lock, the request or the disk.
inline constexpr std::string_view DOWNLOAD_FAILURE_PREFIX = "Download failed: ";

/// A download that failed for `reason`, as the user reads it: the run's
/// words before it, the whole made safe to show.
std::string download_failure_message(std::string_view reason);

/// The run's own words before an update check's failure it passes on.
inline constexpr std::string_view UPDATE_CHECK_FAILURE_PREFIX = "Failed to check for updates: ";

/// Why the update check `update` gives nothing to download, in the run's
/// words: UPDATE_CHECK_FAILURE_PREFIX and the list's failure, or
/// NO_INSTALLER_MESSAGE alone; what stood in the way is not told here
/// (with_obstacle_sentence).
std::string update_check_failure_text(const UpdateCheck& update);

}  // namespace corvane
