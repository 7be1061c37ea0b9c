// Starts a program and, once it has ended, leaves it unreaped: a zombie, as
// under a parent that never waits for its children. Meant as the launcher
// of an installer run that is killed mid-download (the harness's
// signal_while_downloading), to see whether the progress window still
// counts its installer as gone:
//
//   corvane-unreaping-parent SECONDS PROGRAM [ARGUMENT...]
//
// With the program ended, it gives the window (the pid the stand-in wrote
// into $STAND_IN_LOG_DIR/window.pid) up to SECONDS to go away, then writes
// $STAND_IN_LOG_DIR/unreaping-parent.json:
//   installer_state   what ps showed for the program while the window was
//                     judged ("Z" for a zombie)
//   window_gone_ms    how long after the program's end the window was gone,
//                     or null when it was still running at SECONDS (it is
//                     then killed)
// and only then reaps the program.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "base/process.hpp"
#include "installer_run.hpp"
#include "local_service.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The state ps shows for `pid`, without reaping it: "Z" for a zombie, empty
// once it is gone.
std::string process_state(pid_t pid) {
  const auto listed = corvane::run_child({.argv = {"ps", "-o", "stat=", "-p", std::to_string(pid)},
                                          .standard_input = corvane::StreamSetup::null_device,
                                          .standard_output = corvane::StreamSetup::capture,
                                          .standard_error = corvane::StreamSetup::null_device});
  if (!listed) return "cannot run ps: " + listed.error();
  std::string state = listed->standard_output;
  state.erase(0, state.find_first_not_of(" \t"));
  state.erase(state.find_last_not_of(" \t\n") + 1);
  return state;
}

}  // namespace

int main(int argc, char** argv) {
  const char* logs = std::getenv("STAND_IN_LOG_DIR");
  if (argc < 3 || !logs) {
    std::fprintf(stderr, "usage: STAND_IN_LOG_DIR=... corvane-unreaping-parent SECONDS PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  const auto limit = std::chrono::seconds(std::atol(argv[1]));

  // Started without the Child wrapper, which would reap it.
  const pid_t program = ::fork();
  if (program < 0) return 2;
  if (program == 0) {
    ::execv(argv[2], argv + 2);
    ::_exit(127);
  }
  // Returns once the program has ended; WNOWAIT leaves it a zombie.
  siginfo_t ended{};
  while (::waitid(P_PID, static_cast<id_t>(program), &ended, WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) return 2;
  }
  const auto end = std::chrono::steady_clock::now();
  // The run's PATH holds only the stand-ins; ps is the system's.
  ::setenv("PATH", "/usr/bin:/bin", 1);

  nlohmann::json report = {{"window_gone_ms", nullptr}};
  const pid_t window = corvane::testing::recorded_pid(fs::path(logs) / "window.pid");
  if (window > 0) {
    // The window is not our child and tells nobody when it ends: ask.
    while (corvane::testing::still_running(window) && std::chrono::steady_clock::now() - end < limit) {
      std::this_thread::sleep_for(20ms);
    }
    if (corvane::testing::still_running(window)) {
      ::kill(window, SIGKILL);
    } else {
      report["window_gone_ms"] =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - end).count();
    }
  }
  report["installer_state"] = process_state(program);
  corvane::testing::write_file(fs::path(logs) / "unreaping-parent.json", report.dump());

  int status = 0;
  while (::waitpid(program, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
