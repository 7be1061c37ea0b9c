// Runs a program with its standard output or error a pipe that nobody
// reads, already full, as when the installer's output is piped into a
// program that has stopped reading:
//
//   corvane-unread-stream 1|2 SECONDS PROGRAM [ARGUMENT...]
//
// The pipe is filled before the program starts, so its very first write to
// that stream finds no room, whatever the platform's pipe size. Exits with
// the program's status (128 + the signal when a signal ended it), or 124
// after a line on the other stream when the program still runs after
// SECONDS; it is then killed.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/process.hpp"
#include "full_pipe.hpp"

int main(int argc, char** argv) {
  if (argc < 4 || (std::string(argv[1]) != "1" && std::string(argv[1]) != "2")) {
    std::fprintf(stderr, "usage: corvane-unread-stream 1|2 SECONDS PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  const int jammed = std::atoi(argv[1]);
  const int other = jammed == 1 ? 2 : 1;
  const auto limit = std::chrono::seconds(std::atol(argv[2]));

  int ends[2];
  if (::pipe(ends) != 0) return 2;
  // The reading end stays open here, unread, until the program has ended.
  ::fcntl(ends[0], F_SETFD, FD_CLOEXEC);
  if (!corvane::testing::fill_pipe(ends[1]) || ::dup2(ends[1], jammed) < 0) {
    ::dprintf(other, "corvane-unread-stream: cannot prepare the pipe\n");
    return 2;
  }
  ::close(ends[1]);

  auto started = corvane::start_child({.argv = std::vector<std::string>(argv + 3, argv + argc)});
  if (!started) {
    ::dprintf(other, "corvane-unread-stream: %s\n", started.error().c_str());
    return 2;
  }
  const auto ended = started->wait_for(limit);
  if (!ended) {
    ::dprintf(other, "corvane-unread-stream: still running after %lld s\n", static_cast<long long>(limit.count()));
    started->kill();
    return 124;
  }
  return ended->exited ? ended->exit_status : 128 + ended->signal;
}
