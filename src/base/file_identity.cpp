#include "base/file_identity.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/posix_io.hpp"

namespace corvane {

std::expected<FileIdentity, int> identity_of(int fd) {
  struct stat info{};
  if (::fstat(fd, &info) != 0) return std::unexpected(errno);
  return FileIdentity{.device = info.st_dev, .inode = info.st_ino, .size = static_cast<std::uint64_t>(info.st_size)};
}

// Looked up rather than opened: the answer is the same, and whatever was
// put at the path (a FIFO, a device) is never opened.
std::expected<void, std::string> confirm_written_file(const WrittenFile& file) {
  struct stat info{};
  if (::fstatat(AT_FDCWD, file.path.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    const int error = errno;
    return std::unexpected(error == ENOENT ? std::string("nothing is there now") : system_error_text(error));
  }
  if (S_ISLNK(info.st_mode)) return std::unexpected(std::string("a symbolic link is there now"));
  if (info.st_dev != file.identity.device || info.st_ino != file.identity.inode) {
    return std::unexpected(std::string("another file is there now"));
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size != file.identity.size) {
    return std::unexpected("it now holds " + std::to_string(size) + " bytes, not the " +
                           std::to_string(file.identity.size) + " written");
  }
  return {};
}

}  // namespace corvane
