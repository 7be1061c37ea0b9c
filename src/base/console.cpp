#include "base/console.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace corvane {
namespace {

// A pipe reports room for writing once at least its PIPE_BUF is free (512
// bytes on macOS, a 4096-byte page on Linux), and a write of at most that
// much is then taken whole without blocking: pieces of the smaller size
// never block on either. A terminal reports room while little is queued for
// it, which a piece this size does not outgrow unless the terminal itself
// has stopped reading; only a non-blocking descriptor could bound that last
// case, and ours is shared with every other process on the terminal.
constexpr std::size_t CONSOLE_PIECE = 512;

enum class Room { ready, none, interrupted, broken };

// Whether `fd` takes a write within `wait`. select rather than poll: macOS's
// poll does not support devices, and a terminal is one.
Room wait_for_room(int fd, std::chrono::microseconds wait) {
  if (fd < 0 || fd >= FD_SETSIZE) return Room::broken;
  fd_set writable;
  FD_ZERO(&writable);
  FD_SET(fd, &writable);
  timeval timeout{.tv_sec = static_cast<time_t>(wait.count() / 1000000),
                  .tv_usec = static_cast<suseconds_t>(wait.count() % 1000000)};
  const int ready = ::select(fd + 1, nullptr, &writable, nullptr, &timeout);
  if (ready > 0) return Room::ready;
  if (ready == 0) return Room::none;
  return errno == EINTR ? Room::interrupted : Room::broken;
}

}  // namespace

void prepare_standard_streams() {
  ::signal(SIGPIPE, SIG_IGN);
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      // open() returns the lowest free descriptor, which is exactly `fd`.
      int placeholder = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
      if (placeholder >= 0 && placeholder != fd) ::close(placeholder);
    }
  }
}

std::size_t write_within(int fd, std::string_view text, std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + limit;
  std::size_t written = 0;
  while (written < text.size()) {
    const auto left = std::max(Clock::duration::zero(), deadline - Clock::now());
    const Room room = wait_for_room(fd, std::chrono::ceil<std::chrono::microseconds>(left));
    // A signal cut the wait short: wait again for what is left of the time.
    if (room == Room::interrupted && Clock::now() < deadline) continue;
    if (room != Room::ready) break;
    const std::size_t piece = std::min(CONSOLE_PIECE, text.size() - written);
    const ssize_t taken = ::write(fd, text.data() + written, piece);
    if (taken < 0 && errno == EINTR) continue;
    // A closed reader, a hung-up terminal, a full disk: the text is dropped.
    if (taken <= 0) break;
    written += static_cast<std::size_t>(taken);
  }
  return written;
}

// A console that went away or stopped reading is no reason to stop
// installing: the text is dropped.
void write_standard_output(std::string_view text) { (void)write_within(STDOUT_FILENO, text, CONSOLE_WRITE_LIMIT); }

void write_standard_error(std::string_view text) {
  (void)write_within(STDERR_FILENO, text, std::chrono::milliseconds::zero());
}

void write_standard_error_line(std::string_view text) { (void)write_within(STDERR_FILENO, text, CONSOLE_WRITE_LIMIT); }

}  // namespace corvane
