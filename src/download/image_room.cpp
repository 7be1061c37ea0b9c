#include "download/image_room.hpp"

#include <sys/statvfs.h>

#include <limits>

namespace corvane {

std::optional<NoRoomForImage> missing_room(const DownloadFolder& folder, std::uint64_t needed) {
  if (needed == 0) return std::nullopt;
  struct statvfs space{};
  if (::fstatvfs(folder.fd.get(), &space) != 0) return std::nullopt;
  const std::uint64_t block = space.f_frsize != 0 ? space.f_frsize : space.f_bsize;
  const std::uint64_t blocks = space.f_bavail;
  // A count too large to multiply out is room enough for any image.
  if (block != 0 && blocks > std::numeric_limits<std::uint64_t>::max() / block) return std::nullopt;
  const std::uint64_t free = blocks * block;
  if (needed <= free) return std::nullopt;
  return NoRoomForImage{.needed = needed, .free = free, .folder = folder.path};
}

}  // namespace corvane
