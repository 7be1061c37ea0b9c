#pragma once

#include <cstdint>
#include <optional>

#include "download/free_space.hpp"
#include "download/obstacle.hpp"
#include "files/download_folder.hpp"

namespace corvane {

/// The most a download leaves free on its disk for the system and every
/// other program: 16 MiB, or a sixteenth of a disk smaller than 256 MiB,
/// which a reserve of 16 MiB would take too large a share of.
inline constexpr std::uint64_t ROOM_RESERVE = std::uint64_t{16} << 20;

/// The most bytes written between two looks at the free space; a write
/// that would reach into the reserve, as far as the last look can tell,
/// looks again first.
inline constexpr std::uint64_t ROOM_LOOK_EVERY = std::uint64_t{1} << 20;

/// What a download leaves free on a disk of `capacity` bytes.
std::uint64_t room_reserve(std::uint64_t capacity);

enum class RoomVerdict {
  go_on,
  /// Writing on would reach into the reserve.
  stop,
  /// The size known in advance is beyond the whole disk: no room anyone
  /// makes can hold it.
  size_beyond_disk,
};

/// The room rule. `size` is the image's size known in advance (0 for
/// none), `written` the bytes of it already on disk and `coming` those
/// about to be written; what is still to come is the rest of `size`, or
/// `coming` when that is more.
RoomVerdict judge_room(const DiskRoom& room, std::uint64_t reserve, std::uint64_t size, std::uint64_t written,
                       std::uint64_t coming);

/// Keeps one download off its disk's reserve, looking at the free space
/// through the open folder at least every ROOM_LOOK_EVERY bytes. `size` is
/// the image's size known in advance, 0 for none; `size_listed` says it is
/// the list's (else the service's announced length). `folder` must outlive
/// the watch.
class RoomWatch {
 public:
  RoomWatch(const DownloadFolder& folder, std::uint64_t size, bool size_listed);

  /// Before `coming` more bytes are written after `written`: nothing to go
  /// on (also when the system cannot say), else what stands in the way,
  /// with `written` as given.
  std::optional<NoRoomForImage> before_write(std::uint64_t written, std::uint64_t coming);

  /// What stands in the way once a write was refused for want of room,
  /// after `written` bytes.
  NoRoomForImage refused_after(std::uint64_t written);

 private:
  std::optional<NoRoomForImage> judged(const DiskRoom& room, std::uint64_t written, std::uint64_t coming) const;
  NoRoomForImage facts(const DiskRoom& room, std::uint64_t written) const;

  const DownloadFolder& folder_;
  std::uint64_t size_;
  bool size_listed_;
  std::optional<DiskRoom> looked_;
  std::uint64_t written_when_looked_ = 0;
};

}  // namespace corvane
