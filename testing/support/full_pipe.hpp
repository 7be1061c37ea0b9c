#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace corvane::testing {

/// Fills the pipe whose writing end is `fd` until it has no room at all,
/// whatever the platform's pipe size, and leaves the descriptor blocking as
/// it found it: the writer under test then meets a plain pipe that nobody
/// reads. Only for a pipe of the caller's own, which nobody else holds yet.
inline bool fill_pipe(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return false;
  // Single bytes at the end fill the last room a larger write could not.
  const std::string block(65536, 'x');
  for (std::size_t size : {block.size(), std::size_t{1}}) {
    while (::write(fd, block.data(), size) > 0) {
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
  }
  return ::fcntl(fd, F_SETFL, flags) == 0;
}

}  // namespace corvane::testing
