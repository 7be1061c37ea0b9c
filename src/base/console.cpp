#include "base/console.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "base/posix_io.hpp"

namespace corvane {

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

// A console that went away is no reason to stop installing: the text is dropped.
void write_standard_output(std::string_view text) { (void)write_all(STDOUT_FILENO, text); }

void write_standard_error(std::string_view text) { (void)write_all(STDERR_FILENO, text); }

}  // namespace corvane
