#include "ui/window_signals.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/process.hpp"

namespace corvane {
namespace {

using Handler = void (*)(int);

Handler disposition(int signal) {
  struct sigaction current{};
  ::sigaction(signal, nullptr, &current);
  return current.sa_handler;
}

TEST(WindowSignalGuard, GuardsOnlyWhileItLivesAndLeavesAnIgnoredHangUpIgnored) {
  // As under nohup: the user asked for hang-ups not to end the run.
  const Handler hang_up_before = ::signal(SIGHUP, SIG_IGN);
  {
    WindowSignalGuard guard;
    guard.watch(0);
    EXPECT_EQ(disposition(SIGHUP), SIG_IGN);
    EXPECT_NE(disposition(SIGTERM), SIG_DFL);
    EXPECT_NE(disposition(SIGINT), SIG_DFL);
  }
  EXPECT_EQ(disposition(SIGHUP), SIG_IGN);
  EXPECT_EQ(disposition(SIGTERM), SIG_DFL);
  EXPECT_EQ(disposition(SIGINT), SIG_DFL);
  ::signal(SIGHUP, hang_up_before);
}

TEST(WindowSignalGuard, ASignalWhileTheWindowStartsEndsTheWindowOnceItIsNamed) {
  // In a process of its own, since the signal ends it. The window shares its
  // standard output, a pipe to us: the pipe ends only when both are gone.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t installer = ::fork();
  ASSERT_GE(installer, 0);
  if (installer == 0) {
    ::close(pipe_fds[0]);
    if (::dup2(pipe_fds[1], STDOUT_FILENO) < 0) ::_exit(2);
    ::close(pipe_fds[1]);
    WindowSignalGuard guard;
    ::raise(SIGTERM);  // held back: no window is named yet
    auto window = start_child({.argv = {"sleep", "30"}, .standard_input = StreamSetup::null_device});
    if (!window) ::_exit(3);
    const pid_t pid = window->pid();
    if (::write(STDOUT_FILENO, &pid, sizeof pid) != sizeof pid) ::_exit(4);
    guard.watch(pid);
    ::_exit(5);  // not reached: the held signal ends us here
  }
  ::close(pipe_fds[1]);
  pid_t window = 0;
  const bool reported = ::read(pipe_fds[0], &window, sizeof window) == sizeof window;
  pollfd end{pipe_fds[0], POLLIN, 0};
  char byte;
  const bool window_gone = ::poll(&end, 1, 10000) == 1 && ::read(pipe_fds[0], &byte, 1) == 0;
  ::close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(installer, &status, 0), installer);
  ASSERT_TRUE(reported) << "status " << status;
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
  EXPECT_TRUE(window_gone) << "the window outlived the installer";
  if (!window_gone) ::kill(window, SIGKILL);
}

}  // namespace
}  // namespace corvane
