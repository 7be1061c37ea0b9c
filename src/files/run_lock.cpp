#include "files/run_lock.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/posix_io.hpp"
#include "base/text.hpp"

namespace corvane {

// Opened for reading only: the file is never written, and a FIFO planted at
// its name opens at once instead of waiting for a writer, then fails the
// check below.
std::expected<RunLock, RunLockFailure> lock_run(const DownloadFolder& folder) {
  const std::string name(RUN_LOCK_FILE);
  auto file = open_at_retrying(folder.fd.get(), name.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (!file) return std::unexpected(RunLockFailure{.text = "Create file: " + system_error_text(file.error())});
  struct stat info{};
  if (::fstat(file->get(), &info) != 0) {
    return std::unexpected(RunLockFailure{.text = "Create file: " + system_error_text(errno)});
  }
  if (!S_ISREG(info.st_mode)) {
    return std::unexpected(RunLockFailure{.text = "Create file: the lock file " +
                                                  utf8_lossy(join_path(folder.path, name)) + " is not a regular file"});
  }
  if (auto locked = try_lock_exclusive(file->get()); !locked) {
    if (locked.error() == EWOULDBLOCK) return std::unexpected(RunLockFailure{.held_elsewhere = true});
    return std::unexpected(RunLockFailure{.text = "Create file: " + system_error_text(locked.error())});
  }
  return RunLock(std::move(*file));
}

}  // namespace corvane
