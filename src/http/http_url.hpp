#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

/// The most characters of a URL a failure text shows.
inline constexpr std::size_t URL_SHOWN_LIMIT = 300;

/// How a hidden query reads: its "?" stays, so the user still sees there
/// was one.
inline constexpr std::string_view HIDDEN_QUERY = "?\u2026";

/// `url` with a query that says something shown as HIDDEN_QUERY; the
/// fragment after it stays. Takes the text as written, so it serves URLs
/// that never parse as well.
std::string without_query(std::string_view url);

/// A request address, parsed once and shown or sent in the forms the
/// request conventions need.
class RequestUrl {
 public:
  /// Fails with a short reason when the text is not a URL.
  static std::expected<RequestUrl, std::string> parse(std::string_view text);

  RequestUrl(const RequestUrl& other);
  RequestUrl& operator=(const RequestUrl& other);
  RequestUrl(RequestUrl&&) noexcept = default;
  RequestUrl& operator=(RequestUrl&&) noexcept = default;
  ~RequestUrl() = default;

  bool has_http_scheme() const;
  bool uses_tls() const;

  /// The URL for failure texts: the password and the query are never shown
  /// (see without_query), and a URL longer than URL_SHOWN_LIMIT characters
  /// is cut there, with "…".
  std::optional<std::string> display() const;

  /// The URL handed to curl: no user name, password or fragment, which are
  /// never sent in the request line.
  CURLU* for_request() const { return request_form_.get(); }

  /// The URL as the request asks for it (no user name, password or
  /// fragment), as text another request can be given.
  std::string request_text() const;

  /// Whether `other` has this URL's scheme, host (compared without regard
  /// to case) and port (the scheme's default when none is given).
  bool same_origin(const RequestUrl& other) const;

  /// "Basic ..." when the URL itself carries a user name or password.
  std::optional<std::string> basic_authorization() const;

  /// Host and port (the scheme's default when none is given), as "host:port".
  std::string host_and_port() const;

  /// The host as curl looks it up and connects to it: an international
  /// name in its ASCII (punycode) form where the library can make one, an
  /// IPv6 address in brackets.
  std::string connect_host() const;
  /// The port, the scheme's default when none is given.
  std::string port() const;

  /// Resolves a Location value, which may be relative, against this URL.
  std::expected<RequestUrl, std::string> resolve(std::string_view location) const;

 private:
  struct CurluDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
  };
  using CurluPtr = std::unique_ptr<CURLU, CurluDeleter>;

  explicit RequestUrl(CurluPtr full);

  CurluPtr full_;
  CurluPtr request_form_;
};

}  // namespace corvane
