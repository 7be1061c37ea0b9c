#pragma once

// What the release list itself shows standing in the way, beside what the
// network shows (http/obstacle.hpp), and the release client's failure that
// carries either.

#include <cstddef>
#include <string>
#include <utility>
#include <variant>

#include "http/obstacle.hpp"

namespace corvane {

/// The image was asked for while the release list showed its upload as
/// not yet finished, and the request failed.
struct ImageStillUploading {};

/// The release list names a next page the search did not ask for, so the
/// releases on it and after it were never seen.
struct ListPagesUnread {
  enum class Reason {
    /// The search read as many pages as it reads.
    page_limit,
    /// The next page lives at another scheme, host or port than the list.
    elsewhere,
    /// The next page is named by no address the installer can read.
    unreadable,
  };
  Reason reason = Reason::page_limit;
  /// The pages read, the first included.
  std::size_t pages_read = 0;
};

/// What stood in the way of the release list or an image it names, as the
/// release client knows it.
using ReleaseObstacle = std::variant<std::monostate, RequestsUsedUp, WebPageInstead, RejectedCertificate,
                                     ImageStillUploading, ListPagesUnread, RefusedRequest, CertificateForAnotherHost>;

/// A failure of the release service client: the message its callers prefix
/// with their own words, and what stood in the way when that is known. A
/// message alone converts, for the failures nobody can say more about.
struct ClientFailure {
  // Not explicit: most failures are a message alone.
  ClientFailure(std::string message = {}, ReleaseObstacle in_the_way = {})
      : text(std::move(message)), obstacle(std::move(in_the_way)) {}

  /// Empty when the obstacle is the whole story (no design text exists).
  std::string text;
  ReleaseObstacle obstacle;
};

}  // namespace corvane
