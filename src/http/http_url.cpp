#include "http/http_url.hpp"

#include <array>

#include "base/text.hpp"

namespace corvane {
namespace {

constexpr unsigned int PARSE_FLAGS = CURLU_NON_SUPPORT_SCHEME;

struct CurlText {
  char* text = nullptr;
  CurlText() = default;
  CurlText(const CurlText&) = delete;
  CurlText& operator=(const CurlText&) = delete;
  ~CurlText() { curl_free(text); }
};

std::optional<std::string> get_part(CURLU* url, CURLUPart part, unsigned int flags = 0) {
  CurlText value;
  if (curl_url_get(url, part, &value.text, flags) != CURLUE_OK || value.text == nullptr) return std::nullopt;
  return std::string(value.text);
}

std::string base64(std::string_view bytes) {
  static constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string encoded;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    auto n = (static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << 16) |
             (static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8) |
             static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 2]));
    for (int shift : {18, 12, 6, 0}) encoded.push_back(ALPHABET[(n >> shift) & 63]);
  }
  if (std::size_t rest = bytes.size() - i; rest > 0) {
    unsigned n = static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) n |= static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    encoded.push_back(ALPHABET[(n >> 18) & 63]);
    encoded.push_back(ALPHABET[(n >> 12) & 63]);
    encoded.push_back(rest == 2 ? ALPHABET[(n >> 6) & 63] : '=');
    encoded.push_back('=');
  }
  return encoded;
}

}  // namespace

std::string without_query(std::string_view url) {
  // The authority ends at the first "/", "?" or "#", so the first "?"
  // before any "#" is where the query begins.
  const std::size_t mark = url.find_first_of("?#");
  if (mark == std::string_view::npos || url[mark] != '?') return std::string(url);
  const std::size_t fragment = url.find('#', mark);
  const std::string_view query =
      url.substr(mark + 1, fragment == std::string_view::npos ? url.npos : fragment - mark - 1);
  if (query.empty()) return std::string(url);
  std::string shown(url.substr(0, mark));
  shown += HIDDEN_QUERY;
  if (fragment != std::string_view::npos) shown += url.substr(fragment);
  return shown;
}

RequestUrl::RequestUrl(CurluPtr full) : full_(std::move(full)), request_form_(curl_url_dup(full_.get())) {
  for (CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_FRAGMENT}) {
    curl_url_set(request_form_.get(), part, nullptr, 0);
  }
  // "/path?" asks for the same thing as "/path"; the request line carries
  // "?" only before a query that says something.
  if (get_part(request_form_.get(), CURLUPART_QUERY) == std::optional<std::string>("")) {
    curl_url_set(request_form_.get(), CURLUPART_QUERY, nullptr, 0);
  }
}

RequestUrl::RequestUrl(const RequestUrl& other) : RequestUrl(CurluPtr(curl_url_dup(other.full_.get()))) {}

RequestUrl& RequestUrl::operator=(const RequestUrl& other) {
  if (this != &other) *this = RequestUrl(other);
  return *this;
}

std::expected<RequestUrl, std::string> RequestUrl::parse(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::unexpected(std::string("URL contains a NUL byte"));
  CurluPtr url(curl_url());
  const std::string owned(text);
  if (CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), PARSE_FLAGS); code != CURLUE_OK) {
    return std::unexpected(std::string(curl_url_strerror(code)));
  }
  return RequestUrl(std::move(url));
}

bool RequestUrl::has_http_scheme() const {
  auto scheme = get_part(full_.get(), CURLUPART_SCHEME);
  return scheme && (*scheme == "http" || *scheme == "https");
}

bool RequestUrl::uses_tls() const {
  return get_part(full_.get(), CURLUPART_SCHEME) == std::optional<std::string>("https");
}

std::optional<std::string> RequestUrl::display() const {
  CurluPtr shown(curl_url_dup(full_.get()));
  curl_url_set(shown.get(), CURLUPART_PASSWORD, nullptr, 0);
  auto url = get_part(shown.get(), CURLUPART_URL);
  if (!url) return url;
  // A storage host's signed link carries in its query a credential that
  // lasts minutes, and hundreds of characters that would push the status
  // out of the window's line. Any address from outside may run to
  // megabytes; a failure line names it, it need not carry all of it.
  return shorten_for_message(without_query(*url), URL_SHOWN_LIMIT);
}

std::string RequestUrl::request_text() const { return get_part(request_form_.get(), CURLUPART_URL).value_or(""); }

bool RequestUrl::same_origin(const RequestUrl& other) const {
  const auto lower = [](std::string text) {
    for (char& c : text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
  };
  return lower(get_part(full_.get(), CURLUPART_SCHEME).value_or("")) ==
             lower(get_part(other.full_.get(), CURLUPART_SCHEME).value_or("")) &&
         lower(connect_host()) == lower(other.connect_host()) && port() == other.port();
}

std::optional<std::string> RequestUrl::basic_authorization() const {
  auto user = get_part(full_.get(), CURLUPART_USER, CURLU_URLDECODE);
  auto password = get_part(full_.get(), CURLUPART_PASSWORD, CURLU_URLDECODE);
  if (!user && !password) return std::nullopt;
  return "Basic " + base64(user.value_or("") + ":" + password.value_or(""));
}

std::string RequestUrl::host_and_port() const {
  return get_part(full_.get(), CURLUPART_HOST).value_or("") + ":" + port();
}

std::string RequestUrl::connect_host() const {
  // curl converts the name the same way before it looks it up; without IDN
  // support it keeps the name as written, and so do we.
  if (auto ascii = get_part(full_.get(), CURLUPART_HOST, CURLU_PUNYCODE)) return *ascii;
  return get_part(full_.get(), CURLUPART_HOST).value_or("");
}

std::string RequestUrl::port() const { return get_part(full_.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or(""); }

std::expected<RequestUrl, std::string> RequestUrl::resolve(std::string_view location) const {
  if (location.find('\0') != std::string_view::npos) return std::unexpected(std::string("invalid redirect location"));
  CurluPtr next(curl_url_dup(full_.get()));
  // Credentials of this address must not travel to the next one.
  curl_url_set(next.get(), CURLUPART_USER, nullptr, 0);
  curl_url_set(next.get(), CURLUPART_PASSWORD, nullptr, 0);
  const std::string owned(location);
  if (owned.empty() || owned.front() == '#') {
    // A reference that is empty or only a fragment names this very
    // document: same path and query, the fragment replaced.
    const std::string fragment = owned.empty() ? std::string() : owned.substr(1);
    curl_url_set(next.get(), CURLUPART_FRAGMENT, fragment.empty() ? nullptr : fragment.c_str(), 0);
    return RequestUrl(std::move(next));
  }
  if (CURLUcode code = curl_url_set(next.get(), CURLUPART_URL, owned.c_str(), PARSE_FLAGS); code != CURLUE_OK) {
    return std::unexpected("invalid redirect location: " + std::string(curl_url_strerror(code)));
  }
  return RequestUrl(std::move(next));
}

}  // namespace corvane
