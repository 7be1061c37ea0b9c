#pragma once

// What stood between a request and what it asked for, when the failure's
// text alone would leave the user guessing: the network (a spent request
// allowance, a sign-in page, a certificate of its own) or the disk. Plain
// facts, gathered where they are known and turned into words in one place
// above (download/obstacle_sentence.hpp).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace corvane {

/// The service refused the request because this network used up the
/// requests it may make; it may ask again from `retry_at` (seconds since the
/// epoch, UTC).
struct RequestsUsedUp {
  std::int64_t retry_at = 0;
};

/// What a request was for, as the user knows it.
enum class AwaitedContent { release_list, disk_image };

/// An HTML page came where data belonged, as a network's sign-in page does.
struct WebPageInstead {
  AwaitedContent awaited = AwaitedContent::release_list;
  /// The page's <title> as the page spells it (outside text, unbounded
  /// until shown); nothing when it has none.
  std::optional<std::string> title;
};

/// Why the certificate verification refused the peer, of the faults a
/// network or a clock causes.
enum class CertificateProblem {
  /// It does not chain to a built-in root.
  untrusted,
  not_yet_valid,
  expired,
};

/// The certificate verification stopped at, as the peer presented it.
struct RejectedCertificate {
  CertificateProblem problem = CertificateProblem::untrusted;
  /// How far above the peer's own certificate it sits in the chain: 0 for
  /// the peer's own, 1 for the one that vouches for it, and so on.
  int depth = 0;
  /// Its own common name and organisation (outside text); empty when it
  /// names none.
  std::string subject_common_name;
  std::string subject_organisation;
  /// Its issuer's common name and organisation (outside text); empty when
  /// the issuer names none.
  std::string issuer_common_name;
  std::string issuer_organisation;
  /// Its validity, in seconds since the epoch (UTC).
  std::int64_t not_before = 0;
  std::int64_t not_after = 0;
};

/// The peer's certificate chains to a built-in root but is not for the host
/// the request asked for.
struct CertificateForAnotherHost {
  /// The host asked for, as its certificate is checked against it.
  std::string host;
  /// The first names the certificate is for (outside text), in its order:
  /// its alternative names, or its common names when it has none.
  std::vector<std::string> names;
  /// How many names it has in all.
  std::size_t name_count = 0;
};

/// The image is larger than what its folder's file system has free.
struct NoRoomForImage {
  std::uint64_t needed = 0;
  std::uint64_t free = 0;
  /// The folder, as a path (bytes as the system has them).
  std::string folder;
};

using Obstacle = std::variant<std::monostate, RequestsUsedUp, WebPageInstead, RejectedCertificate, NoRoomForImage,
                              CertificateForAnotherHost>;

/// A failure of the release service client: the message its callers prefix
/// with their own words, and what stood in the way when that is known. A
/// message alone converts, for the failures nobody can say more about.
struct ClientFailure {
  // Not explicit: most failures are a message alone.
  ClientFailure(std::string message = {}, Obstacle in_the_way = {})
      : text(std::move(message)), obstacle(std::move(in_the_way)) {}

  /// Empty when the obstacle is the whole story (no design text exists).
  std::string text;
  Obstacle obstacle;
};

}  // namespace corvane
