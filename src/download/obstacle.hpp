#pragma once

// The disk's part in what stood in the way, and the variant of every
// obstacle a run or the release check can meet, which only this folder sees
// all of.

#include <cstdint>
#include <string>
#include <variant>

#include "http/obstacle.hpp"
#include "release/release_obstacle.hpp"

namespace corvane {

/// The image does not fit what its folder's file system has free, less
/// what the download leaves free there for others.
struct NoRoomForImage {
  /// The size known in advance; 0 when none was.
  std::uint64_t needed = 0;
  std::uint64_t free = 0;
  /// The folder, as a path (bytes as the system has them).
  std::string folder;
  /// What the download leaves free on that disk.
  std::uint64_t kept_free = 0;
  /// Bytes of the image written when the download stopped; 0 when it
  /// stopped before the first.
  std::uint64_t written = 0;
  /// The part written could not be removed and is still in the folder.
  bool part_left = false;
  /// The whole file system's size when `needed` is beyond even that (a
  /// fault of whoever gave the size); 0 otherwise.
  std::uint64_t capacity = 0;
  /// `needed` is the release list's size, not the service's announced length.
  bool size_listed = false;
};

/// Whatever stood in the way of the list, the image or its disk.
using Obstacle = std::variant<std::monostate, RequestsUsedUp, WebPageInstead, RejectedCertificate, NoRoomForImage,
                              ImageStillUploading, ListPagesUnread, RefusedRequest, CertificateForAnotherHost>;

}  // namespace corvane
