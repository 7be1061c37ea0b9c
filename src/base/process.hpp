#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

/// Where one of a child's standard streams goes.
enum class StreamSetup { inherit, null_device, capture };

/// The most of each captured stream that is kept unless a command says
/// otherwise; the rest is read and dropped, so a flooding tool neither blocks
/// nor fills the memory.
inline constexpr std::size_t CAPTURE_LIMIT = std::size_t{64} * 1024;

/// How long captured streams are still read after the child itself ended:
/// a background process it left behind may hold the pipes for its lifetime.
inline constexpr std::chrono::milliseconds CAPTURE_GRACE{1000};

/// Everything needed to start one child: the program is looked up through PATH.
struct ChildCommand {
  std::vector<std::string> argv;
  StreamSetup standard_input = StreamSetup::inherit;
  StreamSetup standard_output = StreamSetup::inherit;
  StreamSetup standard_error = StreamSetup::inherit;
  /// Replaces the environment when set; the installer itself always passes
  /// its own unchanged, only test harnesses set this.
  std::optional<std::vector<std::string>> environment;
  /// For run_child only: how much of each captured stream is kept. Test
  /// harnesses that must see everything a program wrote raise it.
  std::size_t capture_limit = CAPTURE_LIMIT;
  /// For run_child only: how long the child may run before it is killed and
  /// counts as failed. Unbounded when empty, as for dialogs that wait for the user.
  std::optional<std::chrono::milliseconds> time_limit;
};

/// How a child ended. Termination by a signal is never success.
struct ChildExit {
  bool exited = false;
  int exit_status = 0;
  int signal = 0;
  /// Killed by us because it outlived its time limit.
  bool timed_out = false;

  bool succeeded() const { return exited && exit_status == 0; }
};

struct FinishedChild {
  ChildExit exit;
  std::string standard_output;
  std::string standard_error;
};

/// A started child. It is reaped by wait(), wait_for() or kill(); one that is
/// still running when the object goes away is killed and reaped, so no child
/// outlives its owner unnoticed.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }

  /// Blocks until the child ends; fails only if it cannot be waited for.
  std::expected<ChildExit, std::string> wait();

  /// Waits at most `limit`; nothing when the child is still running then.
  std::optional<ChildExit> wait_for(std::chrono::milliseconds limit);

  /// Forced termination, then reaping, so the kill leaves no zombie behind.
  void kill();

 private:
  pid_t pid_ = -1;
};

/// Starts a child without waiting for it. Capture and a time limit are not
/// available here: nobody would drain the pipe or watch the clock. Fails with
/// the system's text when the program cannot be started, or when an argument
/// holds a NUL byte (it would be cut short).
std::expected<Child, std::string> start_child(const ChildCommand& command);

/// Starts a child, collects what it writes to captured streams and waits for
/// it. Both captured streams are drained together, so a chatty child cannot
/// block on a full pipe; each keeps at most command.capture_limit bytes, and
/// reading stops CAPTURE_GRACE after the child ended, whoever still holds the
/// pipes. A child that outlives command.time_limit is killed, reaped and
/// reported with timed_out set. Fails only when the child cannot be started
/// or waited for.
std::expected<FinishedChild, std::string> run_child(const ChildCommand& command);

}  // namespace corvane
