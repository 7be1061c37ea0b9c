#pragma once

#include <curl/curl.h>

#include <chrono>
#include <optional>
#include <string>

#include "http/hop/http_certificate.hpp"
#include "http/hop/http_hop_limits.hpp"
#include "http/hop/transport_fault.hpp"
#include "http/http_types.hpp"
#include "http/http_url.hpp"

namespace corvane {

/// Where one hop connects, settled before curl is asked.
struct HopRoute {
  /// For CURLOPT_RESOLVE, "host:port:address,[address],...": the addresses
  /// our own lookup found, in its order. Nothing for a host that is an IPv6
  /// address, which curl reads as an address without a lookup.
  std::optional<std::string> resolve_entry;
  /// When the connection phase, the lookup included, must be over.
  std::chrono::steady_clock::time_point connect_by;
};

/// What curl and its TLS library showed of the connection, each flag set
/// from inside their callbacks.
struct ConnectionWatch {
  bool tls = false;
  // curl may look a name up only where it needs no name server: for a host
  // that is an IPv6 address. Anything else it must take from our entry.
  bool curl_may_resolve = false;
  bool curl_tried_to_resolve = false;
  // The peer sent close_notify.
  bool peer_closed_cleanly = false;
  // What verification showed of the peer's certificates: a refusal for a
  // reason the user can act on, or a certificate for another host.
  CertificateWatch certificate;
  // The peer had ended the connection when curl closed it.
  bool peer_hung_up = false;
};

/// Where curl hands a hop's head lines and body bytes.
struct HopSinks {
  curl_write_callback on_header;
  curl_write_callback on_body;
  void* data;
};

/// The curl handles of one hop: a fresh easy handle on its own multi handle,
/// set up with every option the hop relies on, and freed on every path.
class HopHandle {
 public:
  HopHandle() = default;
  HopHandle(const HopHandle&) = delete;
  HopHandle& operator=(const HopHandle&) = delete;
  ~HopHandle();

  /// Makes the handles and sets them up for this hop; fails, before anything
  /// is sent, when the library refuses a setting we rely on.
  std::optional<TransportFault> open(const RequestUrl& url, const HttpRequest& request, const HttpSettings& settings,
                                     const HopRoute& route, const std::optional<RequestDeadline>& deadline,
                                     const HopSinks& sinks);
  /// Starts the hop on its multi handle.
  std::optional<TransportFault> start();

  CURL* easy() const { return easy_; }
  CURLM* multi() const { return multi_; }
  /// curl's own words on how the hop failed; may be empty.
  const char* error_text() const { return error_buffer_; }
  const ConnectionWatch& watch() const { return watch_; }

 private:
  // The first option the library refused.
  using Refusal = std::optional<TransportFault>;

  Refusal make_header_lists(const RequestUrl& url, const HttpRequest& request, const HopRoute& route);
  void set_destination_and_trust(Refusal& refused, const RequestUrl& url, const HttpSettings& settings);
  void set_callbacks(Refusal& refused, const HopSinks& sinks);
  void set_bounds(Refusal& refused, const HopRoute& route, const std::optional<RequestDeadline>& deadline);

  static int on_resolver_start(void* resolver, void* reserved, void* watch);
  static CURLcode on_tls_context(CURL* easy, void* tls_context, void* watch);
  static int on_close_socket(void* watch, curl_socket_t socket);

  CURLM* multi_ = nullptr;
  CURL* easy_ = nullptr;
  bool added_ = false;
  curl_slist* header_list_ = nullptr;
  curl_slist* resolve_list_ = nullptr;
  char error_buffer_[CURL_ERROR_SIZE] = {};
  ConnectionWatch watch_;
};

}  // namespace corvane
