#include "http/hop/http_hop_handle.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "http/hop/http_failure.hpp"
#include "http/hop/http_tls.hpp"

namespace corvane {
namespace {

/// curl's receive buffer, as large as one body read so each read can take a
/// whole 64 KiB instead of alternating with 16 KiB leftovers.
constexpr long RECEIVE_BUFFER_SIZE = 64L * 1024;
/// How long after the deadline curl's own timer would end a hop.
constexpr long DEADLINE_BACKSTOP_MS = 1000;

// These decide where the request goes, whom it trusts and what reads the
// answer: a library that refuses one must not send the request. The rest
// are cheap enough to hold to the same rule.
void require(std::optional<TransportFault>& refused, const char* option, CURLcode code) {
  if (code != CURLE_OK && !refused) refused = refused_option(option, code);
}

long milliseconds_until(std::chrono::steady_clock::time_point at) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(at - std::chrono::steady_clock::now());
  return std::max<long>(1, static_cast<long>(left.count()));
}

}  // namespace

HopHandle::~HopHandle() {
  // Nothing can be done about a failure to detach while tearing down; the
  // cleanups below free the handles either way.
  if (added_) (void)curl_multi_remove_handle(multi_, easy_);
  if (easy_) curl_easy_cleanup(easy_);
  if (multi_) (void)curl_multi_cleanup(multi_);
  if (header_list_) curl_slist_free_all(header_list_);
  if (resolve_list_) curl_slist_free_all(resolve_list_);
}

std::optional<TransportFault> HopHandle::open(const RequestUrl& url, const HttpRequest& request,
                                              const HttpSettings& settings, const HopRoute& route,
                                              const std::optional<RequestDeadline>& deadline, const HopSinks& sinks) {
  multi_ = curl_multi_init();
  easy_ = curl_easy_init();
  if (!multi_ || !easy_) return multi_failure(CURLM_OUT_OF_MEMORY);
  if (auto refused = make_header_lists(url, request, route)) return refused;
  watch_.curl_may_resolve = !route.resolve_entry;
  watch_.tls = url.uses_tls();
  watch_.certificate.host = url.connect_host();
  Refusal refused;
  set_destination_and_trust(refused, url, settings);
  set_callbacks(refused, sinks);
  set_bounds(refused, route, deadline);
  return refused;
}

std::optional<TransportFault> HopHandle::start() {
  if (CURLMcode code = curl_multi_add_handle(multi_, easy_); code != CURLM_OK) return multi_failure(code);
  added_ = true;
  return std::nullopt;
}

HopHandle::Refusal HopHandle::make_header_lists(const RequestUrl& url, const HttpRequest& request,
                                                const HopRoute& route) {
  // Our own header list replaces curl's defaults for Accept; curl adds only
  // Host, so the request carries exactly the headers named here and no more.
  std::vector<std::string> lines = {"Accept: " + request.accept, "User-Agent: " + request.user_agent,
                                    "accept-encoding: gzip"};
  if (auto authorization = url.basic_authorization()) lines.push_back("Authorization: " + *authorization);
  for (const auto& line : lines) {
    curl_slist* longer = curl_slist_append(header_list_, line.c_str());
    if (!longer) return refused_option("CURLOPT_HTTPHEADER", CURLE_OUT_OF_MEMORY);
    header_list_ = longer;
  }
  if (route.resolve_entry) {
    resolve_list_ = curl_slist_append(nullptr, route.resolve_entry->c_str());
    if (!resolve_list_) return refused_option("CURLOPT_RESOLVE", CURLE_OUT_OF_MEMORY);
  }
  return std::nullopt;
}

void HopHandle::set_destination_and_trust(Refusal& refused, const RequestUrl& url, const HttpSettings& settings) {
  CURL* easy = easy_;
  require(refused, "CURLOPT_CURLU", curl_easy_setopt(easy, CURLOPT_CURLU, url.for_request()));
  require(refused, "CURLOPT_HTTPHEADER", curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list_));
  require(refused, "CURLOPT_PROTOCOLS_STR", curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https"));
  require(refused, "CURLOPT_FOLLOWLOCATION", curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L));
  require(refused, "CURLOPT_PROXY", curl_easy_setopt(easy, CURLOPT_PROXY, ""));
  require(refused, "CURLOPT_SSLVERSION",
          curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)));
  require(refused, "CURLOPT_SSL_ENABLE_ALPN", curl_easy_setopt(easy, CURLOPT_SSL_ENABLE_ALPN, 0L));
  // Only the built-in roots: no bundle or folder from the system on top.
  require(refused, "CURLOPT_CAINFO", curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr));
  require(refused, "CURLOPT_CAPATH", curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr));
  curl_blob roots{const_cast<char*>(settings.trusted_roots_pem.data()), settings.trusted_roots_pem.size(),
                  CURL_BLOB_COPY};
  require(refused, "CURLOPT_CAINFO_BLOB", curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &roots));
}

void HopHandle::set_callbacks(Refusal& refused, const HopSinks& sinks) {
  CURL* easy = easy_;
  require(refused, "CURLOPT_HEADERFUNCTION", curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, sinks.on_header));
  require(refused, "CURLOPT_HEADERDATA", curl_easy_setopt(easy, CURLOPT_HEADERDATA, sinks.data));
  require(refused, "CURLOPT_WRITEFUNCTION", curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, sinks.on_body));
  require(refused, "CURLOPT_WRITEDATA", curl_easy_setopt(easy, CURLOPT_WRITEDATA, sinks.data));
  require(refused, "CURLOPT_ERRORBUFFER", curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer_));
  // The name was looked up by us, inside the connection phase's budget:
  // curl's own resolver waits for its lookup thread past any timeout.
  require(refused, "CURLOPT_RESOLVE", curl_easy_setopt(easy, CURLOPT_RESOLVE, resolve_list_));
  require(refused, "CURLOPT_RESOLVER_START_FUNCTION",
          curl_easy_setopt(easy, CURLOPT_RESOLVER_START_FUNCTION, &HopHandle::on_resolver_start));
  require(refused, "CURLOPT_RESOLVER_START_DATA", curl_easy_setopt(easy, CURLOPT_RESOLVER_START_DATA, &watch_));
  if (!watch_.tls) return;
  // Whether a body that ends with the connection is whole, and no key log.
  require(refused, "CURLOPT_SSL_CTX_FUNCTION",
          curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &HopHandle::on_tls_context));
  require(refused, "CURLOPT_SSL_CTX_DATA", curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &watch_));
  // Whether a read that failed was the peer hanging up.
  require(refused, "CURLOPT_CLOSESOCKETFUNCTION",
          curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &HopHandle::on_close_socket));
  require(refused, "CURLOPT_CLOSESOCKETDATA", curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, &watch_));
}

void HopHandle::set_bounds(Refusal& refused, const HopRoute& route, const std::optional<RequestDeadline>& deadline) {
  CURL* easy = easy_;
  require(refused, "CURLOPT_HTTP_VERSION",
          curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)));
  require(refused, "CURLOPT_NOSIGNAL", curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
  require(refused, "CURLOPT_FRESH_CONNECT", curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L));
  require(refused, "CURLOPT_FORBID_REUSE", curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L));
  require(refused, "CURLOPT_BUFFERSIZE", curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, RECEIVE_BUFFER_SIZE));
  // What the lookup left of the connection phase.
  require(refused, "CURLOPT_CONNECTTIMEOUT_MS",
          curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, milliseconds_until(route.connect_by)));
  // No CURLOPT_LOW_SPEED_*: curl would judge on the wall clock, which keeps
  // running while our own side holds the transfer up. The inactivity limit
  // and the speed floor are judged on the service's clock (HopLimits).
  if (!deadline) return;
  // A backstop behind our own check, which looks at the clock every poll
  // interval: should that ever fail to run, curl still ends the hop.
  const long timeout_ms = milliseconds_until(deadline->at) + DEADLINE_BACKSTOP_MS;
  require(refused, "CURLOPT_TIMEOUT_MS", curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeout_ms));
}

int HopHandle::on_resolver_start(void* /*resolver*/, void* /*reserved*/, void* watch) {
  auto* seen = static_cast<ConnectionWatch*>(watch);
  if (seen->curl_may_resolve) return 0;
  // A name our entry did not cover: curl's own lookup is the unbounded one
  // we do without, so the hop fails instead.
  seen->curl_tried_to_resolve = true;
  return 1;
}

CURLcode HopHandle::on_tls_context(CURL* /*easy*/, void* tls_context, void* watch) {
  auto* seen = static_cast<ConnectionWatch*>(watch);
  // No connection's secrets are written anywhere: curl never sees
  // SSLKEYLOGFILE (initialise_http), and should a key log be on the
  // context all the same, it is taken back here.
  forget_key_log(tls_context);
  watch_for_close_notify(tls_context, &seen->peer_closed_cleanly);
  watch_certificate_verification(tls_context, &seen->certificate);
  return CURLE_OK;
}

int HopHandle::on_close_socket(void* watch, curl_socket_t socket) {
  // A read that finds the end of the stream, rather than no byte yet or an
  // error, means the peer had hung up. The last socket curl closes is the
  // one the response came on.
  char byte = 0;
  static_cast<ConnectionWatch*>(watch)->peer_hung_up = ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
  return ::close(socket);
}

}  // namespace corvane
