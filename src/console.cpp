#include "console.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace corvane {
namespace {

void write_all_or_drop(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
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

void write_standard_output(std::string_view text) { write_all_or_drop(STDOUT_FILENO, text); }

void write_standard_error(std::string_view text) { write_all_or_drop(STDERR_FILENO, text); }

}  // namespace corvane
