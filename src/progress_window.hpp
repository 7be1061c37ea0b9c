#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "process.hpp"

namespace corvane {

/// The AppleScript program of the floating progress window for a release.
std::string progress_window_script(std::string_view label);

/// The window process beside the download; empty when it could not start,
/// in which case every later step simply has nothing to do.
struct ProgressWindow {
  std::optional<Child> process;
};

/// Puts the first records in the channel, starts the window without waiting
/// for it and gives it half a second to appear.
ProgressWindow start_progress_window(std::string_view label);

/// Tells the window that the download failed; it shows the message and
/// closes itself some seconds later.
void report_progress_failure(std::string_view message);

/// Waits for a window that is closing itself after a failure. A window that
/// never saw the failure record would poll forever, so after `limit` it is
/// ended and reaped.
void await_progress_window(ProgressWindow& window, std::chrono::milliseconds limit);

/// Tells the window the download is done, lets it show that, then removes the
/// channel and ends the window.
void finish_progress_window(ProgressWindow& window);

}  // namespace corvane
