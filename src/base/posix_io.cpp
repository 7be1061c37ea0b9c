#include "base/posix_io.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvane {

std::string system_error_text(int error) { return std::strerror(error); }

std::expected<UniqueFd, int> open_retrying(const char* path, int flags, mode_t mode) {
  return open_at_retrying(AT_FDCWD, path, flags, mode);
}

std::expected<UniqueFd, int> open_at_retrying(int directory, const char* name, int flags, mode_t mode) {
  for (;;) {
    const int fd = ::openat(directory, name, flags | O_CLOEXEC, mode);
    if (fd >= 0) return UniqueFd(fd);
    if (errno != EINTR) return std::unexpected(errno);
  }
}

std::expected<void, int> try_lock_exclusive(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return {};
    if (errno != EINTR) return std::unexpected(errno);
  }
}

std::expected<void, int> write_all_at(int fd, std::string_view data, off_t offset) {
  while (!data.empty()) {
    const ssize_t written = ::pwrite(fd, data.data(), data.size(), offset);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return std::unexpected(errno);
    if (written == 0) return std::unexpected(WRITE_ACCEPTED_NOTHING);
    data.remove_prefix(static_cast<std::size_t>(written));
    offset += static_cast<off_t>(written);
  }
  return {};
}

std::expected<void, int> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return std::unexpected(errno);
    if (written == 0) return std::unexpected(WRITE_ACCEPTED_NOTHING);
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

std::string write_failure_text(int error) {
  return error == WRITE_ACCEPTED_NOTHING ? "failed to write whole buffer" : system_error_text(error);
}

}  // namespace corvane
