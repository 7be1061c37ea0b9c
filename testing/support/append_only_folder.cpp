#include "append_only_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <utility>

#if defined(__linux__)
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

namespace corvane::testing {
namespace {

constexpr const char* PROBE = "append-only-probe";

// Sets or clears the flag; the errno of the failure, or 0.
int set_append_only(const std::filesystem::path& folder, bool on) {
#if defined(__linux__)
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int flags = 0;
  int error = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
    error = errno;
  } else {
    flags = on ? (flags | FS_APPEND_FL) : (flags & ~FS_APPEND_FL);
    if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) error = errno;
  }
  ::close(fd);
  return error;
#elif defined(__APPLE__)
  struct stat info{};
  if (::stat(folder.c_str(), &info) != 0) return errno;
  const auto append = static_cast<decltype(info.st_flags)>(UF_APPEND);
  return ::chflags(folder.c_str(), on ? (info.st_flags | append) : (info.st_flags & ~append)) == 0 ? 0 : errno;
#else
  (void)folder;
  (void)on;
  return ENOTSUP;
#endif
}

}  // namespace

AppendOnlyFolder::AppendOnlyFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
  if (const int error = set_append_only(folder_, true); error != 0) {
    reason_ = "cannot make the folder append-only: " + std::string(std::strerror(error));
    return;
  }
  flag_set_ = true;
  const std::filesystem::path probe = folder_ / PROBE;
  if (!std::ofstream(probe)) {
    reason_ = "an append-only folder here takes no new entries";
  } else if (::unlink(probe.c_str()) == 0) {
    reason_ = "an append-only folder here still gives entries up";
  } else if (const int error = errno; error != EPERM) {
    // The tests read the run's own words for the failed removal, which
    // quote EPERM's text. Linux gives EPERM here; macOS's unlink(2)
    // documents no error at all for a flagged folder, so an answer other
    // than EPERM is the platform's own, not a fault of the run.
    reason_ = "removing an entry from an append-only folder fails here with \"" + std::string(std::strerror(error)) +
              "\", not with EPERM, whose text the checks expect";
  }
}

AppendOnlyFolder::~AppendOnlyFolder() {
  if (!flag_set_) return;
  (void)set_append_only(folder_, false);
  (void)::unlink((folder_ / PROBE).c_str());
}

}  // namespace corvane::testing
