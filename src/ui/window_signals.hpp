#pragma once

#include <signal.h>
#include <sys/types.h>

namespace corvane {

/// The signals that end a run from outside: Ctrl-C, a plain kill, and the
/// hang-up sent when the Terminal window running us is closed.
inline constexpr int RUN_ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

/// While it lives, a run-ending signal first kills the progress window, so it
/// goes with the run at once rather than at its next poll, and then ends the
/// installer by that same signal, so the exit status still names it. A signal
/// the installer was started with ignored (nohup) stays ignored.
///
/// Create it before the window starts: the signals are held back until
/// watch() names the window, so there is no moment in which the window runs
/// unguarded. When it goes away, the earlier dispositions return and a signal
/// held back meanwhile takes its ordinary course.
class WindowSignalGuard {
 public:
  WindowSignalGuard();
  WindowSignalGuard(const WindowSignalGuard&) = delete;
  WindowSignalGuard& operator=(const WindowSignalGuard&) = delete;
  ~WindowSignalGuard();

  /// Names the window process (0 or less: there is none) and lets the
  /// signals through.
  void watch(pid_t window);

 private:
  struct sigaction previous_[sizeof RUN_ENDING_SIGNALS / sizeof RUN_ENDING_SIGNALS[0]]{};
  bool installed_[sizeof RUN_ENDING_SIGNALS / sizeof RUN_ENDING_SIGNALS[0]]{};
  sigset_t previous_mask_{};
};

}  // namespace corvane
