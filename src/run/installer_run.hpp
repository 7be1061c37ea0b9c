#pragma once

#include <chrono>

#include "release/release_client.hpp"
#include "settings/shipped_settings.hpp"
#include "ui/progress_window.hpp"
#include "verification/team_id.hpp"

namespace corvane {

/// Everything a run takes from outside the code. The shipped program fills
/// it from build settings; test harnesses inject their own.
struct InstallerSettings {
  ReleaseService service;
  /// How long a failed download waits for the window to close itself: it
  /// shows the failure for 5 seconds, and AppleScript start-up on a busy
  /// machine can take several more.
  std::chrono::milliseconds window_close_limit{30000};
  /// How long spctl and codesign may take: the assessment may consult the
  /// network, and one that never answers must not hold the run for ever.
  std::chrono::milliseconds verification_limit{SHIPPED_VERIFICATION_LIMIT};
  /// The team whose Developer ID signature the image must carry before it is
  /// opened; without one, any signature Gatekeeper or codesign accept will do.
  std::optional<TeamId> expected_team;
  /// How long the start notification's script runner may take; it returns
  /// once the notification is posted, so this only catches one that hangs.
  std::chrono::milliseconds notification_limit{30000};
  /// The progress window's pauses.
  WindowPauses window_pauses = SHIPPED_WINDOW_PAUSES;
};

/// The settings compiled into the shipped program.
InstallerSettings shipped_installer_settings();

/// One whole run: update check, download, verification, opening. Returns the
/// exit status (0 after a completed run or an image withheld after
/// verification, 1 after a failed update check or download).
int run_installer(const InstallerSettings& settings);

/// The shipped run: ends the process with status 1 itself on failure.
void run();

}  // namespace corvane
