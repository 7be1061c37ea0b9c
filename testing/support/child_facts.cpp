// A child that reports how it was started: which signals it has blocked,
// which it ignores, and which descriptors it holds. It asks only through
// POSIX calls, so the same report means the same on Linux and on macOS.
//
// Output, one line per fact, numbers in ascending order:
//   blocked: 10 12
//   ignored: 13
//   open: 0 1 2
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// Past this a scan would only slow every run where the descriptor limit is
// huge; the descriptors a test hands over sit far below it.
constexpr long HIGHEST_DESCRIPTOR_SCANNED = 65535;

void add_number(std::string& numbers, long number) {
  numbers += ' ';
  numbers += std::to_string(number);
}

void print_line(const char* name, const std::string& numbers) { std::printf("%s:%s\n", name, numbers.c_str()); }

}  // namespace

int main() {
  // Descriptors first, before anything here could open one of its own.
  std::string open;
  const long allowed = ::sysconf(_SC_OPEN_MAX);
  const long limit = allowed < 0 ? HIGHEST_DESCRIPTOR_SCANNED : std::min(allowed - 1, HIGHEST_DESCRIPTOR_SCANNED);
  for (long fd = 0; fd <= limit; ++fd) {
    if (::fcntl(static_cast<int>(fd), F_GETFD) != -1) add_number(open, fd);
  }

  sigset_t mask;
  sigemptyset(&mask);
  if (::sigprocmask(SIG_BLOCK, nullptr, &mask) != 0) return 1;
  std::string blocked;
  std::string ignored;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&mask, signal) == 1) add_number(blocked, signal);
    // A caught signal cannot survive exec, so ignored is the only way one can
    // differ from its default here. The C library refuses to show the few
    // signals it keeps for itself; those are none of the spawner's doing.
    struct sigaction current{};
    if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
      add_number(ignored, signal);
    }
  }

  print_line("blocked", blocked);
  print_line("ignored", ignored);
  print_line("open", open);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
