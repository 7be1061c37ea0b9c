#pragma once

#include <cstdint>
#include <optional>

namespace corvane {

/// The room of one file system, in bytes.
struct DiskRoom {
  /// What an unprivileged user may still write there, including space the
  /// system gives back on demand where it counts that apart.
  std::uint64_t free = 0;
  /// The file system's whole size.
  std::uint64_t capacity = 0;
  /// What may be written at once, before the system gives anything back,
  /// where it counts that apart from `free`; nothing where the two are one.
  std::optional<std::uint64_t> free_now;
};

/// The room of the file system that holds the open folder `folder_fd`, or
/// nothing when the system cannot say. Where a slower count of space the
/// system would give back exists, it is asked for only when the quick count
/// shows less than `wanted` free; counts too large to multiply out read as
/// the largest value.
std::optional<DiskRoom> disk_room(int folder_fd, std::uint64_t wanted);

}  // namespace corvane
