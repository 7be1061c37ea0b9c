#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvane {

/// How requests are made; the shipped program fills it from build settings.
struct HttpSettings {
  /// The only roots a TLS peer may chain to, in PEM form.
  std::string trusted_roots_pem;
  /// Bound on resolving and connecting, TLS handshake included.
  std::chrono::milliseconds connect_timeout{30000};
  /// After connecting, the longest a request may go without receiving a
  /// byte, so a stalled service ends in a failure instead of a hang.
  std::chrono::milliseconds inactivity_timeout{60000};
};

struct HttpRequest {
  std::string url;
  std::string accept;
  std::string user_agent;
};

struct Transfer;

/// A response whose head has been received; the body is pulled with read().
class HttpResponse {
 public:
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
  std::expected<std::size_t, std::string> read(std::span<char> buffer);

 private:
  std::unique_ptr<Transfer> transfer_;
};

/// GET with this installer's request conventions: one connection per request,
/// no proxy, redirects followed by us, status 400 and above as failure. Fails
/// with a description that never shows a password from the URL.
std::expected<HttpResponse, std::string> http_get(const HttpRequest& request, const HttpSettings& settings);

/// Reads the rest of the body into memory.
std::expected<std::string, std::string> read_whole_body(HttpResponse& response);

}  // namespace corvane
