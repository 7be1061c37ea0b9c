#pragma once

// The HTTP client's vocabulary: what a request asks for and how requests are
// made (how they fail is http/obstacle.hpp). The client's entry (http.hpp)
// and every part below it speak these types, so they stand on their own.

#include <netdb.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace corvane {

/// The longest one hop's response head may take to arrive whole, counted
/// from the request being sent: a head whose lines trickle in just often
/// enough to dodge the inactivity limit still ends.
inline constexpr std::chrono::milliseconds HEAD_TIME_LIMIT{60000};

/// The longest a request may take to its body's first byte, counted from
/// its start across every hop, lookups included: redirects whose heads each
/// come just inside HEAD_TIME_LIMIT still end, as the release list's whole
/// request does.
inline constexpr std::chrono::milliseconds BODY_START_TIME_LIMIT{120000};

/// A name lookup in getaddrinfo's shape; what it finds is freed with freeaddrinfo.
using NameLookup = int (*)(const char* host, const char* port, const addrinfo* hints, addrinfo** found);

/// How requests are made; the shipped program fills it from build settings.
struct HttpSettings {
  /// The only roots a TLS peer may chain to, in PEM form.
  std::string trusted_roots_pem;
  /// Bound on resolving and connecting, TLS handshake included.
  std::chrono::milliseconds connect_timeout{30000};
  /// After connecting, the longest a request may wait on the service
  /// without receiving anything (a line of the head, bytes of the body), so
  /// a stalled service ends in a failure instead of a hang. Counted only
  /// while the request waits on the network: time in which the caller holds
  /// the body up between reads is its own, not the service's.
  std::chrono::milliseconds inactivity_timeout{60000};
  /// Bound on each hop's response head, from the request being sent.
  std::chrono::milliseconds head_timeout{HEAD_TIME_LIMIT};
  /// Bound on a request from its start to its body's first byte (or its
  /// end, for a body without bytes), across every hop. Once a head has been
  /// delivered it is counted only while the request waits on the network.
  std::chrono::milliseconds body_start_timeout{BODY_START_TIME_LIMIT};
  /// Who answers name lookups: the system resolver. Only the test entry puts
  /// another here, one that never answers, which the system's own resolver
  /// cannot be made to be on every platform a test runs on.
  NameLookup name_lookup = &::getaddrinfo;
};

/// A floor under a body's average speed, so a service that drips bytes just
/// often enough to dodge the inactivity limit still ends. Judged, like the
/// inactivity limit, on the time spent waiting on the service.
struct MinimumSpeed {
  std::size_t bytes_per_second = 1024;
  std::chrono::milliseconds window{60000};
};

struct HttpRequest {
  std::string url;
  std::string accept;
  std::string user_agent;
  /// Bound on the whole request from its start, redirects and body included.
  std::optional<std::chrono::milliseconds> deadline;
  /// When the deadline's count began, when earlier than the request's own
  /// start: requests that make up one reading (a list's pages) share one.
  std::optional<std::chrono::steady_clock::time_point> deadline_from;
  std::optional<MinimumSpeed> minimum_speed;
};

/// The most bytes of response heads one hop accepts, interim heads included:
/// far above what a release service sends, far below what hurts.
inline constexpr std::size_t HEAD_LIMIT = std::size_t{64} * 1024;

}  // namespace corvane
