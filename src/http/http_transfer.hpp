#pragma once

#include <curl/curl.h>

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "http/http_failure.hpp"
#include "http/http_head.hpp"
#include "http/http_pace.hpp"
#include "http/http_types.hpp"
#include "http/http_url.hpp"

namespace corvane {

/// When a whole request must be over, and how it was set.
struct RequestDeadline {
  std::chrono::steady_clock::time_point at;
  std::chrono::milliseconds length;
};

/// Where one hop connects, settled before curl is asked.
struct HopRoute {
  /// For CURLOPT_RESOLVE, "host:port:address,[address],...": the addresses
  /// our own lookup found, in its order. Nothing for a host that is an IPv6
  /// address, which curl reads as an address without a lookup.
  std::optional<std::string> resolve_entry;
  /// When the connection phase, the lookup included, must be over.
  std::chrono::steady_clock::time_point connect_by;
};

/// One hop of a request: a fresh easy handle on its own multi handle, driven
/// by whoever waits for the head or pulls the body. The head goes through a
/// ResponseHead; body bytes wait in a bounded buffer, the transfer pausing
/// while the reader has not taken them.
class Transfer {
 public:
  using Clock = std::chrono::steady_clock;

  /// Starts the hop; fails when the library refuses a setting we rely on or
  /// its multi interface fails.
  static std::expected<std::unique_ptr<Transfer>, TransportFault> start(
      const RequestUrl& url, const HttpRequest& request, const HttpSettings& settings,
      std::optional<RequestDeadline> deadline, Clock::time_point body_start_by, const HopRoute& route);
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer();

  /// Drives the hop until the head is decided or the hop has ended.
  void wait_for_head();

  /// Why a hop whose head never became final ended: a description in the
  /// transport shape, or a deadline.
  HttpFailure head_failure(const std::optional<std::string>& shown, const std::string& host_and_port) const;

  const ResponseHead& head() const { return head_; }
  ResponseHead& head() { return head_; }

  /// Reads body bytes as received; 0 at the end of the body.
  std::expected<std::size_t, HttpFailure> read(std::span<char> buffer);

 private:
  // How the hop ended, when it did; curl's result says more when it was curl.
  enum class Ending { running, by_curl, deadline, body_start_too_late, too_slow, silent, head_too_slow, multi_error };

  Transfer(const HttpRequest& request, const HttpSettings& settings, std::optional<RequestDeadline> deadline,
           Clock::time_point body_start_by);

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self);
  static int on_resolver_start(void* resolver, void* reserved, void* self);
  static CURLcode on_tls_context(CURL* easy, void* tls_context, void* self);
  static int on_close_socket(void* self, curl_socket_t socket);
  std::size_t take_header_line(std::string_view line);
  std::size_t take_body(std::string_view data);

  std::optional<TransportFault> configure(const RequestUrl& url, const HttpRequest& request,
                                          const HttpSettings& settings, const HopRoute& route);
  template <typename Done>
  void drive_until(Done done);
  void collect_finished();
  bool check_time_bounds();
  void note_arrival();
  bool connection_made(ServiceClock::Time now);
  bool silent_too_long(ServiceClock::Time now);
  bool head_too_slow(ServiceClock::Time now);
  bool body_start_too_late(ServiceClock::Time now) const;
  bool curl_hit_the_deadline() const;
  bool cut_without_close_notify() const;
  bool read_failed_at_bare_close() const;
  CURLcode as_connection_end() const;
  bool count_field(std::string_view line);
  bool past_field_limit() const;
  std::optional<TransportFault> framing_fault() const;
  std::size_t unread() const { return pending_.size() - pending_offset_; }

  CURLM* multi_ = nullptr;
  CURL* easy_ = nullptr;
  bool added_ = false;
  curl_slist* header_list_ = nullptr;
  curl_slist* resolve_list_ = nullptr;
  // curl may look a name up only where it needs no name server: for a host
  // that is an IPv6 address. Anything else it must take from resolve_list_.
  bool curl_may_resolve_ = false;
  bool curl_tried_to_resolve_ = false;
  bool tls_ = false;
  // Set from inside the TLS library when the peer sends close_notify.
  bool peer_closed_cleanly_ = false;
  // Set from inside the TLS library when verification refuses the peer's
  // certificate for a reason the user can act on.
  std::optional<RejectedCertificate> rejected_certificate_;
  // Whether the peer had ended the connection when curl closed it.
  bool peer_hung_up_ = false;
  // Header lines of this hop: any at all, and the fields among them, as
  // curl counts them (interim heads and trailers included).
  bool head_line_seen_ = false;
  bool next_is_status_line_ = true;
  std::size_t fields_seen_ = 0;
  bool too_many_fields_ = false;
  // Set when the final head frames its body in a way curl 8.x refuses.
  std::optional<TransportFault> framing_fault_;
  char error_buffer_[CURL_ERROR_SIZE] = {};

  std::chrono::milliseconds inactivity_timeout_;
  std::chrono::milliseconds head_timeout_;
  std::chrono::milliseconds body_start_timeout_;
  // What the request had left, when this hop began, of the time to its
  // body's first byte: judged on this hop's service clock, so our own side
  // holding the response up before its first read is not counted.
  ServiceClock::Time body_start_left_{};
  bool body_begun_ = false;
  std::optional<RequestDeadline> deadline_;
  std::optional<MinimumSpeed> minimum_speed_;
  std::optional<BodyPace> pace_;
  // The time bounds that judge the service run on its clock: the speed
  // floor, the time since anything last arrived and the time the head takes.
  ServiceClock service_clock_;
  ServiceClock::Time last_arrival_{};
  // When the connection was made and the request went out.
  ServiceClock::Time request_sent_{};
  bool connected_ = false;

  ResponseHead head_;
  // Body bytes go straight into the buffer of the read that is waiting for
  // them; only what does not fit waits in pending_ for the next read.
  std::span<char> reader_buffer_;
  std::size_t reader_filled_ = 0;
  std::string pending_;
  std::size_t pending_offset_ = 0;
  bool paused_ = false;

  Ending ending_ = Ending::running;
  CURLcode result_ = CURLE_OK;
  CURLMcode multi_result_ = CURLM_OK;
};

}  // namespace corvane
