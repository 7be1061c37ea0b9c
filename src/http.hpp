#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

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
};

/// What kind of failure a request or a body read ended in, for callers that
/// must act on it; the text says the rest.
enum class HttpFailureKind {
  /// The request never produced a usable response (URL, DNS, connect, TLS,
  /// malformed answer, too many redirects).
  transport,
  /// The final answer had a status of 400 or above.
  status,
  /// No byte for the inactivity limit, or the request's deadline passed.
  timed_out,
  /// The body arrived slower than the request's minimum speed.
  too_slow,
  /// The body broke off or could not be decoded.
  body,
};

struct HttpFailure {
  HttpFailureKind kind = HttpFailureKind::transport;
  std::string text;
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
  std::optional<MinimumSpeed> minimum_speed;
};

class Transfer;
class GzipDecoder;

/// A response whose head has been received; the body is pulled with read().
class HttpResponse {
 public:
  /// Takes over a hop whose head said to deliver; decodes its body when the
  /// head names gzip.
  explicit HttpResponse(std::unique_ptr<Transfer> transfer);
  HttpResponse(HttpResponse&&) noexcept;
  HttpResponse& operator=(HttpResponse&&) noexcept;
  ~HttpResponse();

  long status() const;

  /// First header with this name (any case), trimmed; nothing when absent or
  /// when the value holds a byte other than tab, space or visible ASCII.
  std::optional<std::string> header(std::string_view name) const;

  /// Reads what has arrived of the body, at most `buffer.size()` bytes, waiting
  /// only while nothing has. 0 means the body is complete. gzip bodies come out
  /// decoded. Fails with a one-line description.
  std::expected<std::size_t, HttpFailure> read(std::span<char> buffer);

 private:
  std::expected<std::size_t, HttpFailure> read_decoded(std::span<char> buffer);

  std::unique_ptr<Transfer> transfer_;
  std::unique_ptr<GzipDecoder> gzip_;
  std::vector<char> compressed_;
};

/// GET with this installer's request conventions: one connection per request,
/// no proxy, redirects followed by us, status 400 and above as failure. Fails
/// with a description that never shows a password from the URL.
std::expected<HttpResponse, HttpFailure> http_get(const HttpRequest& request, const HttpSettings& settings);

/// Reads the rest of the body into memory, with no bound: for tests and the
/// benchmarks' peer. The installer reads what a service sends as it streams.
std::expected<std::string, HttpFailure> read_whole_body(HttpResponse& response);

}  // namespace corvane
