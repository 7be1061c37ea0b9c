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

#include "http/http_types.hpp"
#include "http/obstacle.hpp"

namespace corvane {

class Transfer;
class GzipDecoder;

/// A response whose head has been received; the body is pulled with read().
class HttpResponse {
 public:
  /// Takes over a hop whose head said to deliver; decodes its body when the
  /// head names gzip.
  explicit HttpResponse(std::unique_ptr<Transfer> transfer);
  /// The same, answered at `url` after the redirects that led there.
  HttpResponse(std::unique_ptr<Transfer> transfer, std::string url, std::optional<std::string> moved_to);
  HttpResponse(HttpResponse&&) noexcept;
  HttpResponse& operator=(HttpResponse&&) noexcept;
  ~HttpResponse();

  long status() const;

  /// The address that answered, as it was asked for (no user name,
  /// password or fragment); empty when the response was not made by
  /// http_get.
  const std::string& url() const { return url_; }

  /// Where the address first asked for has moved for good: the target of
  /// the last of the permanent redirects (301, 308) the request began with,
  /// as it was asked for; nothing when its first answer was none.
  const std::optional<std::string>& moved_to() const { return moved_to_; }

  /// First header with this name (any case), trimmed; nothing when absent or
  /// when the value holds a byte other than tab, space or visible ASCII.
  std::optional<std::string> header(std::string_view name) const;

  /// Every header with this name (any case), joined as one list with ", ",
  /// for fields a service may split over several lines (Link); a value that
  /// holds a byte other than tab, space or visible ASCII is left out.
  std::optional<std::string> joined_header(std::string_view name) const;

  /// Reads what has arrived of the body, at most `buffer.size()` bytes, waiting
  /// only while nothing has. 0 means the body is complete. gzip bodies come out
  /// decoded. Fails with a one-line description.
  std::expected<std::size_t, HttpFailure> read(std::span<char> buffer);

 private:
  std::expected<std::size_t, HttpFailure> read_decoded(std::span<char> buffer);

  std::unique_ptr<Transfer> transfer_;
  std::string url_;
  std::optional<std::string> moved_to_;
  std::unique_ptr<GzipDecoder> gzip_;
  std::vector<char> compressed_;
};

/// Initialises curl and its TLS library so that nothing in the environment
/// steers them: no OpenSSL configuration file is read, and no key log is
/// opened however SSLKEYLOGFILE is set. Call it while the program is still a
/// single thread (it hides that variable for a moment); requests call it
/// too, and only the first call does anything.
void initialise_http();

/// GET with this installer's request conventions: one connection per request,
/// no proxy, redirects followed by us, status 400 and above as failure. Fails
/// with a description that never shows a password from the URL.
std::expected<HttpResponse, HttpFailure> http_get(const HttpRequest& request, const HttpSettings& settings);

/// Whether http_get would ask for `url` at all: fails, before any name
/// lookup or connection, with the very failure http_get gives for an address
/// that is not a URL ("Bad URL: ...") or whose scheme is neither http nor
/// https ("<url>: Unknown Scheme").
std::expected<void, HttpFailure> check_request_url(std::string_view url);

/// `reference` (a URL or a relative reference, such as a Link target)
/// resolved against the URL `base`, in the form a request asks for it (no
/// user name, password or fragment); nothing when either is not a URL.
std::optional<std::string> resolve_reference(std::string_view base, std::string_view reference);

/// Whether the URLs `a` and `b` share scheme, host (compared without regard
/// to case) and port (the scheme's default when none is given); false when
/// either is not a URL.
bool same_origin(std::string_view a, std::string_view b);

/// The host of `url` as a refusal's obstacle names it (its looked-up form,
/// with the port only when it is not the scheme's), so a caller can tell
/// whether a refusal came from that host; nothing when `url` is not a URL.
std::optional<std::string> host_shown(std::string_view url);

/// Reads the rest of the body into memory, with no bound: for tests and the
/// benchmarks' peer. The installer reads what a service sends as it streams.
std::expected<std::string, HttpFailure> read_whole_body(HttpResponse& response);

}  // namespace corvane
