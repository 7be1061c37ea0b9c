#include "http/http.hpp"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "base/text.hpp"
#include "http/hop/gzip_decoder.hpp"
#include "http/hop/http_failure.hpp"
#include "http/hop/http_head.hpp"
#include "http/hop/http_resolver.hpp"
#include "http/hop/http_transfer.hpp"
#include "http/http_url.hpp"
#include "http/request_limit.hpp"

namespace corvane {
namespace {

constexpr int REDIRECT_LIMIT = 5;  // the fifth redirect response fails
/// Compressed bytes taken from the transfer per step of gzip decoding.
constexpr std::size_t GZIP_INPUT_CHUNK = std::size_t{64} * 1024;
/// Bytes per read when a whole body goes into memory.
constexpr std::size_t WHOLE_BODY_READ_SIZE = std::size_t{64} * 1024;
/// Where curl's TLS back end is told to write every connection's secrets.
constexpr const char* KEY_LOG_VARIABLE = "SSLKEYLOGFILE";

void initialise_curl_once() {
  static const bool initialised = [] {
    // An OpenSSL configuration file could narrow or widen what every
    // connection accepts. OpenSSL settles that once per process, so asking
    // first without one makes curl's own request to load it a no-op.
    (void)OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
    // curl opens SSLKEYLOGFILE while it initialises, and a FIFO there would
    // hold the run for ever. The variable is hidden from that one call only:
    // the tools we start still get the environment they were given.
    std::optional<std::string> key_log;
    if (const char* named = std::getenv(KEY_LOG_VARIABLE)) key_log = named;
    if (key_log) (void)::unsetenv(KEY_LOG_VARIABLE);
    // Without it every later call fails, and those failures are reported.
    (void)curl_global_init(CURL_GLOBAL_DEFAULT);
    if (key_log) (void)::setenv(KEY_LOG_VARIABLE, key_log->c_str(), 1);
    return true;
  }();
  (void)initialised;
}

bool names_gzip(const std::optional<std::string>& coding) {
  return coding && (*coding == "gzip" || *coding == "x-gzip");
}

std::unexpected<HttpFailure> transport(std::string text) {
  return std::unexpected(HttpFailure{HttpFailureKind::transport, std::move(text)});
}

std::unexpected<HttpFailure> timed_out(std::string text) {
  return std::unexpected(HttpFailure{HttpFailureKind::timed_out, std::move(text)});
}

// CURLOPT_RESOLVE's form: the host, the port, then every address, IPv6 in
// brackets, in the order curl is to try them.
std::string resolve_entry(const std::string& host, const std::string& port, const std::vector<std::string>& addresses) {
  std::string entry = host + ":" + port + ":";
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    if (i > 0) entry += ',';
    const bool ipv6 = addresses[i].find(':') != std::string::npos;
    entry += ipv6 ? "[" + addresses[i] + "]" : addresses[i];
  }
  return entry;
}

// Every hop's name is looked up here, within what is left of the connection
// phase, of the request's deadline and of the time to the body's first
// byte, so no lookup can outlast any of them.
std::expected<HopRoute, HttpFailure> find_route(const RequestUrl& url, const HttpSettings& settings,
                                                const std::optional<RequestDeadline>& deadline,
                                                std::chrono::steady_clock::time_point body_start_by,
                                                const std::optional<std::string>& shown) {
  using std::chrono::milliseconds;
  const auto hop_start = std::chrono::steady_clock::now();
  HopRoute route{.connect_by = hop_start + settings.connect_timeout};
  const std::string host = url.connect_host();
  if (host.starts_with('[')) return route;

  // The bound that ends first decides how long the lookup may wait, and
  // its text is the one a lookup without an answer gets.
  auto until = route.connect_by;
  TransportFault unanswered = dns_no_answer(url.host_and_port(), settings.connect_timeout);
  if (deadline && deadline->at < until) {
    until = deadline->at;
    unanswered = deadline_passed(deadline->length);
  }
  if (body_start_by < until) {
    until = body_start_by;
    unanswered = body_not_begun(settings.body_start_timeout);
  }
  const milliseconds wait = std::max(milliseconds(0), std::chrono::ceil<milliseconds>(until - hop_start));
  auto addresses = look_up_host(host, url.port(), wait, settings.name_lookup);
  if (addresses) {
    route.resolve_entry = resolve_entry(host, url.port(), *addresses);
    return route;
  }
  if (!addresses.error().no_answer) {
    return transport(transport_failure(shown, dns_failed(url.host_and_port(), addresses.error().resolver_text)));
  }
  return timed_out(transport_failure(shown, unanswered));
}

// The address a request starts from, as the client takes it before any
// connection: a URL, and one whose scheme is http or https.
struct FirstUrl {
  RequestUrl url;
  std::optional<std::string> shown;
};

std::expected<FirstUrl, HttpFailure> first_request_url(std::string_view text) {
  auto first = RequestUrl::parse(text);
  if (!first) return transport(transport_failure_from(std::nullopt, "Bad URL", first.error()));
  auto shown = first->display();
  if (!first->has_http_scheme()) return transport(transport_failure_from(shown, "Unknown Scheme"));
  return FirstUrl{.url = std::move(*first), .shown = std::move(shown)};
}

// The host as a sentence names it: the form it is looked up in (an
// international name in ASCII, so none can pass for another), with the port
// only when it is not the scheme's own.
std::string shown_host(const RequestUrl& url) {
  const std::string port = url.port();
  const bool own_port = port == (url.uses_tls() ? "443" : "80");
  return own_port ? url.connect_host() : url.connect_host() + ":" + port;
}

// What a refusal's status and head tell: a spent or too-fast request
// allowance when the head names a time, else the status itself, with the
// host that refused and whether a redirect from another host led there.
HttpObstacle refusal_cause(const ResponseHead& head, const RequestUrl& refused_by, const RequestUrl& first) {
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  if (auto used_up = requests_used_up(head.status(), head.fields(), now.count())) {
    used_up->host = shown_host(refused_by);
    return *used_up;
  }
  return RefusedRequest{
      .status = head.status(),
      .host = shown_host(refused_by),
      .redirected_elsewhere = !equals_ignoring_case(refused_by.host_and_port(), first.host_and_port())};
}

}  // namespace

HttpResponse::HttpResponse(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {
  auto& fields = transfer_->head().fields();
  if (!names_gzip(find_header(fields, "content-encoding"))) return;
  gzip_ = std::make_unique<GzipDecoder>();
  compressed_.resize(GZIP_INPUT_CHUNK);
  // The caller sees the decoded body, which neither header describes.
  erase_fields(fields, "content-encoding");
  erase_fields(fields, "content-length");
}
HttpResponse::HttpResponse(std::unique_ptr<Transfer> transfer, std::string url, std::optional<std::string> moved_to)
    : HttpResponse(std::move(transfer)) {
  url_ = std::move(url);
  moved_to_ = std::move(moved_to);
}
HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&&) noexcept = default;
HttpResponse::~HttpResponse() = default;

long HttpResponse::status() const { return transfer_->head().status(); }

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  return find_header(transfer_->head().fields(), name);
}

std::optional<std::string> HttpResponse::joined_header(std::string_view name) const {
  return join_header(transfer_->head().fields(), name);
}

std::expected<std::size_t, HttpFailure> HttpResponse::read(std::span<char> buffer) {
  if (buffer.empty()) return 0;
  if (gzip_) return read_decoded(buffer);
  return transfer_->read(buffer);
}

std::expected<std::size_t, HttpFailure> HttpResponse::read_decoded(std::span<char> buffer) {
  for (;;) {
    auto produced = gzip_->decode(buffer);
    if (!produced) return std::unexpected(gzip_failure(produced.error()));
    if (*produced > 0) return *produced;
    auto got = transfer_->read(compressed_);
    if (!got) return got;
    if (*got == 0) {
      if (gzip_->at_member_boundary()) return 0;
      return std::unexpected(gzip_cut_off());
    }
    gzip_->feed(std::span<const char>(compressed_.data(), *got));
  }
}

void initialise_http() { initialise_curl_once(); }

std::expected<HttpResponse, HttpFailure> http_get(const HttpRequest& request, const HttpSettings& settings) {
  initialise_curl_once();
  const auto started = std::chrono::steady_clock::now();
  std::optional<RequestDeadline> deadline;
  if (request.deadline) {
    deadline = RequestDeadline{request.deadline_from.value_or(started) + *request.deadline, *request.deadline};
  }
  const auto body_start_by = started + settings.body_start_timeout;

  auto first = first_request_url(request.url);
  if (!first) return std::unexpected(first.error());
  const auto& shown = first->shown;

  const RequestUrl first_url = first->url;
  RequestUrl current = std::move(first->url);
  // Where the first address moved for good, while every hop so far said so.
  std::optional<std::string> moved_to;
  bool moving_for_good = true;
  for (int redirects = 0;; ++redirects) {
    auto route = find_route(current, settings, deadline, body_start_by, shown);
    if (!route) return std::unexpected(route.error());
    auto transfer = Transfer::start(current, request, settings, deadline, body_start_by, *route);
    if (!transfer) return transport(transport_failure(shown, transfer.error()));
    (*transfer)->wait_for_head();
    const ResponseHead& head = (*transfer)->head();

    switch (head.decision()) {
      case HeadDecision::pending:
      case HeadDecision::failure:
        return std::unexpected((*transfer)->head_failure(shown, current.host_and_port()));
      case HeadDecision::failure_status:
        return std::unexpected(HttpFailure{
            HttpFailureKind::status,
            status_failure(current.display().value_or(""), head.status(), redirects > 0 ? shown : std::nullopt),
            refusal_cause(head, current, first_url)});
      case HeadDecision::redirect: {
        if (redirects + 1 >= REDIRECT_LIMIT)
          return transport(transport_failure(shown, too_many_redirects(REDIRECT_LIMIT)));
        // A head decides on a redirect only when it carries a location.
        auto next =
            current.resolve(*find_header(head.fields(), "location"));  // NOLINT(bugprone-unchecked-optional-access)
        if (!next) return transport(transport_failure(shown, bad_location(next.error())));
        if (!next->has_http_scheme()) return transport(transport_failure_from(shown, "Unknown Scheme"));
        moving_for_good = moving_for_good && (head.status() == 301 || head.status() == 308);
        if (moving_for_good) moved_to = next->request_text();
        current = std::move(*next);
        continue;
      }
      case HeadDecision::deliver:
        return HttpResponse(std::move(*transfer), current.request_text(), std::move(moved_to));
    }
  }
}

std::expected<void, HttpFailure> check_request_url(std::string_view url) {
  initialise_curl_once();
  if (auto first = first_request_url(url); !first) return std::unexpected(first.error());
  return {};
}

std::optional<std::string> resolve_reference(std::string_view base, std::string_view reference) {
  initialise_curl_once();
  auto from = RequestUrl::parse(base);
  if (!from) return std::nullopt;
  auto resolved = from->resolve(reference);
  if (!resolved) return std::nullopt;
  return resolved->request_text();
}

bool same_origin(std::string_view a, std::string_view b) {
  initialise_curl_once();
  auto first = RequestUrl::parse(a);
  auto second = RequestUrl::parse(b);
  return first && second && first->same_origin(*second);
}

std::optional<std::string> host_shown(std::string_view url) {
  initialise_curl_once();
  auto parsed = RequestUrl::parse(url);
  if (!parsed) return std::nullopt;
  return shown_host(*parsed);
}

std::expected<std::string, HttpFailure> read_whole_body(HttpResponse& response) {
  std::string body;
  std::vector<char> buffer(WHOLE_BODY_READ_SIZE);
  for (;;) {
    auto got = response.read(buffer);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return body;
    body.append(buffer.data(), *got);
  }
}

}  // namespace corvane
