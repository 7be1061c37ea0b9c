#include "download/image_room.hpp"

#include <algorithm>

namespace corvane {

std::uint64_t room_reserve(std::uint64_t capacity) { return std::min(ROOM_RESERVE, capacity / 16); }

RoomVerdict judge_room(const DiskRoom& room, std::uint64_t reserve, std::uint64_t size, std::uint64_t written,
                       std::uint64_t coming) {
  // A file system that gives no size (some network and user-space ones)
  // gives no free space worth believing either.
  if (room.capacity == 0) return RoomVerdict::go_on;
  if (size > room.capacity) return RoomVerdict::size_beyond_disk;
  const std::uint64_t rest = std::max(size > written ? size - written : 0, coming);
  if (room.free < reserve || room.free - reserve < rest) return RoomVerdict::stop;
  // Space the system gives back only on demand may hold the image, but the
  // reserve is kept in what is free at once: the next write must leave it,
  // whether or not the system has given anything back by then.
  if (room.free_now && (*room.free_now < reserve || *room.free_now - reserve < coming)) return RoomVerdict::stop;
  return RoomVerdict::go_on;
}

RoomWatch::RoomWatch(const DownloadFolder& folder, std::uint64_t size, bool size_listed)
    : folder_(folder), size_(size), size_listed_(size_listed) {}

std::optional<NoRoomForImage> RoomWatch::before_write(std::uint64_t written, std::uint64_t coming) {
  // Between looks, our own writes are the free space's known change.
  if (looked_ && written - written_when_looked_ < ROOM_LOOK_EVERY) {
    const std::uint64_t since = written - written_when_looked_;
    DiskRoom estimate = *looked_;
    estimate.free = estimate.free > since ? estimate.free - since : 0;
    if (estimate.free_now) estimate.free_now = *estimate.free_now > since ? *estimate.free_now - since : 0;
    if (judge_room(estimate, room_reserve(estimate.capacity), size_, written, coming) == RoomVerdict::go_on) {
      return std::nullopt;
    }
  }
  const std::uint64_t rest = std::max(size_ > written ? size_ - written : 0, coming);
  looked_ = disk_room(folder_.fd.get(), rest + ROOM_RESERVE);
  written_when_looked_ = written;
  if (!looked_) return std::nullopt;
  return judged(*looked_, written, coming);
}

NoRoomForImage RoomWatch::refused_after(std::uint64_t written) {
  looked_ = disk_room(folder_.fd.get(), 0);
  written_when_looked_ = written;
  return facts(looked_.value_or(DiskRoom{}), written);
}

std::optional<NoRoomForImage> RoomWatch::judged(const DiskRoom& room, std::uint64_t written,
                                                std::uint64_t coming) const {
  switch (judge_room(room, room_reserve(room.capacity), size_, written, coming)) {
    case RoomVerdict::go_on:
      return std::nullopt;
    case RoomVerdict::stop:
      return facts(room, written);
    case RoomVerdict::size_beyond_disk: {
      NoRoomForImage beyond = facts(room, written);
      beyond.capacity = room.capacity;
      return beyond;
    }
  }
  return std::nullopt;
}

NoRoomForImage RoomWatch::facts(const DiskRoom& room, std::uint64_t written) const {
  return NoRoomForImage{.needed = size_,
                        .free = room.free,
                        .folder = folder_.path,
                        .kept_free = room_reserve(room.capacity),
                        .written = written,
                        .size_listed = size_listed_};
}

}  // namespace corvane
