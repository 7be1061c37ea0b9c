#pragma once

// What stood between a request and what it asked for, when the failure's
// text alone would leave the user guessing, as far as the network shows it
// (a spent request allowance, a sign-in page, a certificate of its own, the
// service's refusal), and how a request fails. Plain facts, gathered where
// they are known; the release client and the download add their own
// (release/release_obstacle.hpp, download/obstacle.hpp), and all of them
// are turned into words in one place above.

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

/// What http itself finds in the way of a request: a refusal's cause or a
/// certificate refused. Those above it widen it with their own facts.
using HttpObstacle =
    std::variant<std::monostate, RequestsUsedUp, RejectedCertificate, RefusedRequest, CertificateForAnotherHost>;

/// `narrow` as the variant `Wide`, which holds each of its alternatives too.
template <class Wide, class... Narrow>
Wide widened(std::variant<Narrow...> narrow) {
  return std::visit([](auto&& seen) -> Wide { return std::forward<decltype(seen)>(seen); }, std::move(narrow));
}

/// What kind of failure a request or a body read ended in, for callers that
/// must act on it; the text says the rest.
enum class HttpFailureKind {
  /// The request never produced a usable response (URL, DNS, connect, TLS,
  /// malformed answer, too many redirects).
  transport,
  /// The final answer had a status of 400 or above.
  status,
  /// No byte for the inactivity limit, no answer from the name lookup within
  /// the connection phase, or the request's deadline passed.
  timed_out,
  /// The body arrived slower than the request's minimum speed.
  too_slow,
  /// The body broke off or could not be decoded.
  body,
};

struct HttpFailure {
  HttpFailureKind kind = HttpFailureKind::transport;
  std::string text;
  /// What the response or the handshake showed of the cause, when it is one
  /// a user can act on: a spent or too-fast request allowance, else any
  /// refusal's status and host; a certificate refused.
  HttpObstacle obstacle;
};

}  // namespace corvane
