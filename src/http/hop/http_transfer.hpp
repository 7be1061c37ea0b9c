#pragma once

#include <curl/curl.h>

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "http/hop/http_body_buffer.hpp"
#include "http/hop/http_head.hpp"
#include "http/hop/http_head_account.hpp"
#include "http/hop/http_hop_handle.hpp"
#include "http/hop/http_hop_limits.hpp"
#include "http/hop/http_pace.hpp"
#include "http/http_types.hpp"
#include "http/http_url.hpp"
#include "http/obstacle.hpp"

namespace corvane {

/// One hop of a request, driven by whoever waits for the head or pulls the
/// body: the handles (HopHandle), the head's lines (HeadAccount), the body's
/// bytes waiting for the reader (BodyBuffer) and the hop's time limits
/// (HopLimits) each keep their own state; this ties them to curl's loop and
/// says how the hop ended.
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

  /// Drives the hop until the head is decided or the hop has ended.
  void wait_for_head();

  /// Why a hop whose head never became final ended: a description in the
  /// transport shape, or a deadline.
  HttpFailure head_failure(const std::optional<std::string>& shown, const std::string& host_and_port) const;

  const ResponseHead& head() const { return head_.head(); }
  ResponseHead& head() { return head_.head(); }

  /// Reads body bytes as received; 0 at the end of the body.
  std::expected<std::size_t, HttpFailure> read(std::span<char> buffer);

 private:
  // How the hop ended, when it did; curl's result or the limit says more.
  enum class Ending { running, by_curl, time_limit, multi_error };

  Transfer(const HttpRequest& request, const HttpSettings& settings, std::optional<RequestDeadline> deadline,
           Clock::time_point body_start_by);

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self);
  std::size_t take_header_line(std::string_view line);
  std::size_t take_body(std::string_view data);

  template <typename Done>
  void drive_until(Done done);
  void collect_finished();
  bool check_time_bounds();
  bool curl_connected() const;
  std::size_t wait_for_body(std::span<char> buffer);
  std::expected<std::size_t, HttpFailure> body_end() const;
  bool curl_hit_the_deadline() const;
  bool cut_without_close_notify() const;
  bool read_failed_at_bare_close() const;
  CURLcode as_connection_end() const;
  bool past_field_limit() const;

  HopHandle handle_;
  HeadAccount head_;
  BodyBuffer body_;
  HopLimits limits_;
  // The time limits that judge the service run on its clock.
  ServiceClock service_clock_;

  Ending ending_ = Ending::running;
  HopLimit passed_ = HopLimit::deadline;
  CURLcode result_ = CURLE_OK;
  CURLMcode multi_result_ = CURLM_OK;
};

}  // namespace corvane
