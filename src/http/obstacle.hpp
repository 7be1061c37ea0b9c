#pragma once

// What stood between a request and what it asked for, when the failure's
// text alone would leave the user guessing: the network (a spent request
// allowance, a sign-in page, a certificate of its own), the service's own
// refusal (a list gone, a failure, a signed link refused) or the disk. Plain
// facts, gathered where they are known and turned into words in one place
// above (messages/obstacle_sentence.hpp).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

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

/// The image was asked for while the release list showed its upload as
/// not yet finished, and the request failed.
struct ImageStillUploading {};

/// The release list names a next page the search did not ask for, so the
/// releases on it and after it were never seen.
struct ListPagesUnread {
  enum class Reason {
    /// The search read as many pages as it reads.
    page_limit,
    /// The next page lives at another scheme, host or port than the list,
    /// or at no address at all.
    elsewhere,
  };
  Reason reason = Reason::page_limit;
  /// The pages read, the first included.
  std::size_t pages_read = 0;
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

/// A refusal whose status says the service is failing for now.
inline bool refused_as_failing(const RefusedRequest& refused) {
  return refused.status == 500 || refused.status == 502 || refused.status == 503 || refused.status == 504;
}

/// A refusal of the image by a host a redirect led to, as a storage host
/// refuses a signed link that has run out.
inline bool refused_as_expired_link(const RefusedRequest& refused) {
  return refused.status == 403 && refused.awaited == AwaitedContent::disk_image && refused.redirected_elsewhere;
}

using Obstacle = std::variant<std::monostate, RequestsUsedUp, WebPageInstead, RejectedCertificate, NoRoomForImage,
                              ImageStillUploading, ListPagesUnread, RefusedRequest, CertificateForAnotherHost>;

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
