#pragma once

// What stood between a request and what it asked for, when the failure's
// text alone would leave the user guessing: the network (a spent request
// allowance, a sign-in page, a certificate of its own), the service's own
// refusal (a list gone, a failure, a signed link refused) or the disk. Plain
// facts, gathered where they are known and turned into words in one place
// above (download/obstacle_sentence.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace corvane {

/// Which limit on requests a refusal names.
enum class RequestLimit {
  /// The allowance this network has for a while is used up.
  allowance_spent,
  /// Requests came too fast: the service asks for a pause while the
  /// allowance itself lasts.
  burst,
};

/// The service refused the request because this network used up the
/// requests it may make, or made them too fast; it may ask again from
/// `retry_at` (seconds since the epoch, on this computer's clock).
struct RequestsUsedUp {
  std::int64_t retry_at = 0;
  RequestLimit limit = RequestLimit::allowance_spent;
  /// The host (and port, when not the scheme's) that refused, as the client
  /// saw it; the release service client leaves it empty when that is the
  /// release list's own host, so only another host is ever named.
  std::string host;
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
  /// Its issuer's common name and organisation (outside text); empty when
  /// the issuer names none.
  std::string issuer_common_name;
  std::string issuer_organisation;
  /// Its validity, in seconds since the epoch (UTC).
  std::int64_t not_before = 0;
  std::int64_t not_after = 0;
};

/// The image is larger than what its folder's file system has free.
struct NoRoomForImage {
  std::uint64_t needed = 0;
  std::uint64_t free = 0;
  /// The folder, as a path (bytes as the system has them).
  std::string folder;
};

/// A refusal without a limit in its head: its status, for what the request
/// awaited (the client cannot know that, and leaves it for its caller to
/// set), says what went wrong, or nothing more than the design's text.
struct RefusedRequest {
  AwaitedContent awaited = AwaitedContent::release_list;
  long status = 0;
  /// As for RequestsUsedUp: the host that refused, empty once it is known
  /// to be the release list's own.
  std::string host;
  /// The refusing host was reached through a redirect from another one, as
  /// a signed link to a storage host is.
  bool redirected_elsewhere = false;
};

using Obstacle =
    std::variant<std::monostate, RequestsUsedUp, WebPageInstead, RejectedCertificate, NoRoomForImage, RefusedRequest>;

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
