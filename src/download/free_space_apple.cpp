#include "download/free_space.hpp"

#if defined(__APPLE__)
#include <CoreFoundation/CoreFoundation.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/param.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>

namespace corvane {
namespace {

struct CoreFoundationRelease {
  void operator()(const void* reference) const { CFRelease(reference); }
};

template <typename Reference>
using CoreFoundationOwner = std::unique_ptr<std::remove_pointer_t<Reference>, CoreFoundationRelease>;

std::uint64_t bytes_of(std::uint64_t blocks, std::uint64_t block) {
  if (block != 0 && blocks > std::numeric_limits<std::uint64_t>::max() / block) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return blocks * block;
}

// What the volume would give an app storing something the user asked for:
// APFS counts purgeable files (caches, local snapshots) apart from f_bavail
// and frees them when such a write needs the room, as Finder's figure
// shows. Asked of the folder's own path as the system has it now, so a
// renamed path cannot point the question at another volume.
std::optional<std::uint64_t> room_for_important_use(int folder_fd) {
  std::array<char, MAXPATHLEN> path{};
  if (::fcntl(folder_fd, F_GETPATH, path.data()) == -1) return std::nullopt;
  const CoreFoundationOwner<CFURLRef> url(
      CFURLCreateFromFileSystemRepresentation(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(path.data()),
                                              static_cast<CFIndex>(std::strlen(path.data())), true));
  if (!url) return std::nullopt;
  CFTypeRef value = nullptr;
  if (!CFURLCopyResourcePropertyForKey(url.get(), kCFURLVolumeAvailableCapacityForImportantUsageKey, &value, nullptr) ||
      value == nullptr) {
    return std::nullopt;
  }
  const CoreFoundationOwner<CFTypeRef> owned(value);
  if (CFGetTypeID(value) != CFNumberGetTypeID()) return std::nullopt;
  SInt64 bytes = 0;
  if (!CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt64Type, &bytes) || bytes < 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(bytes);
}

}  // namespace

std::optional<DiskRoom> disk_room(int folder_fd, std::uint64_t wanted) {
  // statfs, not statvfs: the SDK's fsblkcnt_t is 32 bits wide, while
  // struct statfs carries 64-bit counts (the 64-bit inode layout, the
  // default on every architecture the program ships for).
  struct statfs space{};
  if (::fstatfs(folder_fd, &space) != 0) return std::nullopt;
  const std::uint64_t block = space.f_bsize;
  DiskRoom room{.free = bytes_of(space.f_bavail, block), .capacity = bytes_of(space.f_blocks, block)};
  room.free_now = room.free;
  // The slower count matters only when the quick one falls short.
  if (room.free < wanted) {
    if (auto important = room_for_important_use(folder_fd)) room.free = std::max(room.free, *important);
  }
  return room;
}

}  // namespace corvane
#endif
