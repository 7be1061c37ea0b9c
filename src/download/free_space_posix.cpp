#include "download/free_space.hpp"

#if !defined(__APPLE__)
#include <sys/statvfs.h>

#include <limits>

namespace corvane {
namespace {

std::uint64_t bytes_of(std::uint64_t blocks, std::uint64_t block) {
  if (block != 0 && blocks > std::numeric_limits<std::uint64_t>::max() / block) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return blocks * block;
}

}  // namespace

std::optional<DiskRoom> disk_room(int folder_fd, std::uint64_t /*wanted*/) {
  struct statvfs space{};
  if (::fstatvfs(folder_fd, &space) != 0) return std::nullopt;
  // Counts are in fragments; a system that leaves the fragment size 0 means
  // its block size.
  const std::uint64_t block = space.f_frsize != 0 ? space.f_frsize : space.f_bsize;
  return DiskRoom{.free = bytes_of(space.f_bavail, block), .capacity = bytes_of(space.f_blocks, block)};
}

}  // namespace corvane
#endif
