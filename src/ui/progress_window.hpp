#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "files/download_folder.hpp"
#include "base/process.hpp"
#include "files/progress_channel.hpp"

namespace corvane {

/// The AppleScript program of the floating progress window for a release:
/// it follows the channel in `channel_folder` and closes itself once the
/// process `installer` is gone.
std::string progress_window_script(std::string_view label, std::string_view channel_folder, pid_t installer);

/// The window process beside the download; empty when it could not start,
/// in which case every later step simply has nothing to do.
struct ProgressWindow {
  std::optional<Child> process;
};

/// Puts the first records in `channel`, which lives in `folder`, starts the
/// window without waiting for it and gives it half a second to appear.
ProgressWindow start_progress_window(std::string_view label, const DownloadFolder& folder, ProgressChannel& channel);

/// Tells the window that the download failed; it shows the message and
/// closes itself some seconds later.
void report_progress_failure(ProgressChannel& channel, std::string_view message);

/// Waits for a window that is closing itself after a failure. A window that
/// never saw the failure record would poll forever, so after `limit` it is
/// ended and reaped.
void await_progress_window(ProgressWindow& window, std::chrono::milliseconds limit);

/// Tells the window the download is done, lets it show that, then removes the
/// channel and ends the window.
void finish_progress_window(ProgressWindow& window, ProgressChannel& channel);

}  // namespace corvane
