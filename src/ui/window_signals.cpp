#include "ui/window_signals.hpp"

#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <iterator>
#include <limits>

namespace corvane {
namespace {

static_assert(std::numeric_limits<std::sig_atomic_t>::max() >= std::numeric_limits<pid_t>::max(),
              "a window pid must fit where the signal handler can read it safely");

// The only state the handler reads; 0 while there is no window to end.
volatile std::sig_atomic_t watched_window = 0;

sigset_t run_ending_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : RUN_ENDING_SIGNALS) sigaddset(&set, signal);
  return set;
}

// Async-signal-safe calls only, and no output: the installer may be in the
// middle of writing itself.
extern "C" void end_window_then_installer(int signal) {
  const int saved_errno = errno;
  const auto window = static_cast<pid_t>(watched_window);
  int status = 0;
  // Only a window that is still our unreaped child is killed: once reaped,
  // its pid may already belong to another process.
  if (window > 0 && ::waitpid(window, &status, WNOHANG) == 0) ::kill(window, SIGKILL);
  struct sigaction ordinary{};
  ordinary.sa_handler = SIG_DFL;
  sigemptyset(&ordinary.sa_mask);
  ::sigaction(signal, &ordinary, nullptr);
  // Still blocked while we run; it ends the process as soon as we return.
  ::raise(signal);
  errno = saved_errno;
}

}  // namespace

WindowSignalGuard::WindowSignalGuard() {
  const sigset_t held = run_ending_set();
  ::sigprocmask(SIG_BLOCK, &held, &previous_mask_);
  watched_window = 0;
  struct sigaction guarded{};
  guarded.sa_handler = end_window_then_installer;
  guarded.sa_mask = held;  // one ending at a time
  guarded.sa_flags = 0;
  for (std::size_t i = 0; i < std::size(RUN_ENDING_SIGNALS); ++i) {
    if (::sigaction(RUN_ENDING_SIGNALS[i], nullptr, &previous_[i]) != 0) continue;
    if (previous_[i].sa_handler == SIG_IGN) continue;
    installed_[i] = ::sigaction(RUN_ENDING_SIGNALS[i], &guarded, nullptr) == 0;
  }
}

void WindowSignalGuard::watch(pid_t window) {
  watched_window = window > 0 ? static_cast<std::sig_atomic_t>(window) : 0;
  ::sigprocmask(SIG_SETMASK, &previous_mask_, nullptr);
}

WindowSignalGuard::~WindowSignalGuard() {
  const sigset_t held = run_ending_set();
  ::sigprocmask(SIG_BLOCK, &held, nullptr);
  watched_window = 0;
  for (std::size_t i = 0; i < std::size(RUN_ENDING_SIGNALS); ++i) {
    if (installed_[i]) ::sigaction(RUN_ENDING_SIGNALS[i], &previous_[i], nullptr);
  }
  ::sigprocmask(SIG_SETMASK, &previous_mask_, nullptr);
}

}  // namespace corvane
