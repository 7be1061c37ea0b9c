#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/process.hpp"
#include "files/download_folder.hpp"
#include "files/progress_channel.hpp"

namespace corvane {

/// How long the run and the window linger at each step of the window's life.
struct WindowPauses {
  /// The run, after starting the window: time for it to appear.
  std::chrono::milliseconds appear;
  /// The run, after writing "DONE": time for the window to show it.
  std::chrono::milliseconds after_done;
  /// The window, between two reads of the channel.
  std::chrono::milliseconds poll;
  /// The window, showing "DONE" before it closes.
  std::chrono::milliseconds done_display;
  /// The window, showing a failure before it closes.
  std::chrono::milliseconds failure_display;
};

/// The pauses the program ships with; only a test harness shortens them.
inline constexpr WindowPauses SHIPPED_WINDOW_PAUSES{
    .appear = std::chrono::milliseconds(500),
    .after_done = std::chrono::milliseconds(800),
    .poll = std::chrono::milliseconds(300),
    .done_display = std::chrono::milliseconds(500),
    .failure_display = std::chrono::milliseconds(5000),
};

/// What the window's poll runs and how long it waits, as the window script
/// writes it. The script is built from this, and whatever plays the script
/// without a Mac checks its reading of the script against it.
struct WindowPoll {
  /// Shell command that prints the progress record, or `installer_gone`
  /// once the installer has ended; the script runs it after "w=" and the
  /// window's own process id.
  std::string read_progress;
  /// Shell command that prints the detail line.
  std::string read_detail;
  /// The script's own words (never records): the installer has ended; no
  /// progress file yet.
  std::string installer_gone;
  std::string no_record_yet;
  /// The script's waits in seconds, as it writes them (0.3, 5, 0.05): after
  /// "DONE", after a failure, between two polls.
  std::string after_done;
  std::string after_failure;
  std::string between_polls;
};

/// The poll of the window that follows the channel in `channel_folder` for
/// the process `installer`.
WindowPoll window_poll(std::string_view channel_folder, pid_t installer, const WindowPauses& pauses);

/// The AppleScript program of the floating progress window for a release:
/// it follows the channel in `channel_folder` and closes itself once the
/// process `installer` has ended. The window knows its installer as its
/// parent, so `installer` must be the process that starts the script runner.
std::string progress_window_script(std::string_view label, std::string_view channel_folder, pid_t installer,
                                   const WindowPauses& pauses = SHIPPED_WINDOW_PAUSES);

/// The window process beside the download; empty when it could not start,
/// in which case every later step simply has nothing to do.
struct ProgressWindow {
  std::optional<Child> process;
};

/// Puts the first records in `channel`, which lives in `folder`, starts the
/// window without waiting for it and gives it `pauses.appear` to appear.
ProgressWindow start_progress_window(std::string_view label, const DownloadFolder& folder, ProgressChannel& channel,
                                     const WindowPauses& pauses);

/// Tells the window that the download failed; it shows the message and
/// closes itself some seconds later.
void report_progress_failure(ProgressChannel& channel, std::string_view message);

/// Waits for a window that is closing itself after a failure. A window that
/// never saw the failure record would poll forever, so after `limit` it is
/// ended and reaped.
void await_progress_window(ProgressWindow& window, std::chrono::milliseconds limit);

/// Tells the window the download is done, lets it show that for
/// `pauses.after_done`, then removes the channel and ends the window.
void finish_progress_window(ProgressWindow& window, ProgressChannel& channel, const WindowPauses& pauses);

}  // namespace corvane
