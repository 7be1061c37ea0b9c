#include "http/hop/http_transfer.hpp"

#include <utility>

#include "http/hop/http_failure.hpp"

namespace corvane {
namespace {

/// How often a waiting reader looks at the clock for the time bounds.
constexpr int POLL_INTERVAL_MS = 100;

// The service's clock runs while a caller waits inside the transfer, and only then.
class ServiceWait {
 public:
  explicit ServiceWait(ServiceClock& clock) : clock_(clock) { clock_.run(std::chrono::steady_clock::now()); }
  ServiceWait(const ServiceWait&) = delete;
  ServiceWait& operator=(const ServiceWait&) = delete;
  ~ServiceWait() { clock_.stop(std::chrono::steady_clock::now()); }

 private:
  ServiceClock& clock_;
};

}  // namespace

// What the request had left, when this hop began, of the time to its
// body's first byte is judged on this hop's service clock, so our own side
// holding the response up before its first read is not counted.
Transfer::Transfer(const HttpRequest& request, const HttpSettings& settings, std::optional<RequestDeadline> deadline,
                   Clock::time_point body_start_by)
    : limits_(settings, request.minimum_speed, deadline, body_start_by - Clock::now()) {}

std::expected<std::unique_ptr<Transfer>, TransportFault> Transfer::start(
    const RequestUrl& url, const HttpRequest& request, const HttpSettings& settings,
    std::optional<RequestDeadline> deadline, Clock::time_point body_start_by, const HopRoute& route) {
  std::unique_ptr<Transfer> transfer(new Transfer(request, settings, deadline, body_start_by));
  const HopSinks sinks{&Transfer::on_header, &Transfer::on_body, transfer.get()};
  if (auto refused = transfer->handle_.open(url, request, settings, route, deadline, sinks)) {
    return std::unexpected(*refused);
  }
  if (auto failed = transfer->handle_.start()) return std::unexpected(*failed);
  return transfer;
}

std::size_t Transfer::on_header(char* data, std::size_t size, std::size_t count, void* self) {
  return static_cast<Transfer*>(self)->take_header_line(std::string_view(data, size * count));
}

std::size_t Transfer::on_body(char* data, std::size_t size, std::size_t count, void* self) {
  return static_cast<Transfer*>(self)->take_body(std::string_view(data, size * count));
}

std::size_t Transfer::take_header_line(std::string_view line) {
  const auto taken = head_.take_line(line);
  if (taken.refused) return 0;
  if (taken.decided_now && head().decision() != HeadDecision::failure) {
    // curl parsed the status line too; two readings that differ mean the
    // head is not what it seems.
    long from_transfer = 0;
    if (curl_easy_getinfo(handle_.easy(), CURLINFO_RESPONSE_CODE, &from_transfer) == CURLE_OK) {
      head().confirm_status(from_transfer);
    }
  }
  const HeadDecision decision = head().decision();
  limits_.head_line_arrived(service_clock_.at(Clock::now()), taken.decided_now && decision == HeadDecision::deliver);
  // Anything but a body for the caller stops the hop before a body byte is read.
  if (decision == HeadDecision::pending || decision == HeadDecision::deliver) return line.size();
  return 0;
}

std::size_t Transfer::take_body(std::string_view data) {
  if (head().decision() != HeadDecision::deliver) {
    // Bytes after an interim head that never became final (a switch of
    // protocols we did not ask for).
    head().end_early();
    return 0;
  }
  // Nothing taken: curl hands the same bytes again after the resume.
  const auto taken = body_.take(data);
  if (!taken) return CURL_WRITEFUNC_PAUSE;
  limits_.body_arrived(*taken, service_clock_.at(Clock::now()));
  return *taken;
}

// The limits after the connection phase count from the moment the
// connection is made and the request goes out.
bool Transfer::curl_connected() const {
  curl_off_t pretransfer = 0;
  return curl_easy_getinfo(handle_.easy(), CURLINFO_PRETRANSFER_TIME_T, &pretransfer) == CURLE_OK && pretransfer > 0;
}

bool Transfer::check_time_bounds() {
  const auto wall = Clock::now();
  const auto service = service_clock_.at(wall);
  if (!limits_.connected() && curl_connected()) limits_.connection_made(service);
  const auto passed = limits_.passed(wall, service, head().decision() == HeadDecision::pending);
  if (!passed) return false;
  ending_ = Ending::time_limit;
  passed_ = *passed;
  return true;
}

void Transfer::collect_finished() {
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(handle_.multi(), &queued)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == handle_.easy()) {
      ending_ = Ending::by_curl;
      result_ = message->data.result;
      if (read_failed_at_bare_close()) result_ = as_connection_end();
    }
  }
}

// Over TLS, a body that only the connection's end could end is whole only
// when the peer ended the connection with close_notify: a bare close can
// come from anyone on the path. curl takes either for the end.
bool Transfer::cut_without_close_notify() const {
  if (!handle_.watch().tls || handle_.watch().peer_closed_cleanly) return false;
  const long status = head().status();
  if (status == 204 || status == 304 || head().declares_chunked()) return false;
  curl_off_t length = -1;
  return curl_easy_getinfo(handle_.easy(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0;
}

// A TLS peer that hangs up without close_notify: curl 7.88 takes that for
// the end of the stream and leaves the judging to us; newer curl (8.14 with
// OpenSSL 3.0 does) lets OpenSSL see the end of the stream, which it fails
// as an unexpected EOF, and curl fails the read. Either way nothing more came and nothing says the peer meant to
// stop, so both are read the same way. A reset or other socket error leaves
// its error number, and a read that failed while the peer was still there
// was no hang-up.
bool Transfer::read_failed_at_bare_close() const {
  const ConnectionWatch& watch = handle_.watch();
  if (!watch.tls || result_ != CURLE_RECV_ERROR || watch.peer_closed_cleanly || !watch.peer_hung_up) return false;
  long os_error = 0;
  return curl_easy_getinfo(handle_.easy(), CURLINFO_OS_ERRNO, &os_error) == CURLE_OK && os_error == 0;
}

// What curl 7.88 reports when the connection ends at this point, so the
// failure kinds and texts are those of that line.
CURLcode Transfer::as_connection_end() const {
  if (head().decision() == HeadDecision::pending) return head_.any_line_seen() ? CURLE_OK : CURLE_GOT_NOTHING;
  if (head().declares_chunked()) return CURLE_PARTIAL_FILE;
  curl_off_t length = -1;
  if (curl_easy_getinfo(handle_.easy(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
    return CURLE_PARTIAL_FILE;
  }
  // Framed by the connection's end: cut_without_close_notify() judges it.
  return CURLE_OK;
}

// We refused the field past the bound, or curl did (8.14 and later, before
// the line reaches us).
bool Transfer::past_field_limit() const {
  if (head_.too_many_fields()) return true;
#if LIBCURL_VERSION_NUM >= 0x080600
  return result_ == CURLE_TOO_LARGE && head_.fields_seen() >= FIELD_LIMIT;
#else
  return false;
#endif
}

bool Transfer::curl_hit_the_deadline() const {
  return result_ == CURLE_OPERATION_TIMEDOUT && limits_.past_deadline(Clock::now());
}

template <typename Done>
void Transfer::drive_until(Done done) {
  const ServiceWait waiting(service_clock_);
  while (!done() && ending_ == Ending::running) {
    if (check_time_bounds()) return;
    int running = 0;
    if (CURLMcode code = curl_multi_perform(handle_.multi(), &running); code != CURLM_OK) {
      ending_ = Ending::multi_error;
      multi_result_ = code;
      return;
    }
    collect_finished();
    if (done() || ending_ != Ending::running) return;
    if (CURLMcode code = curl_multi_poll(handle_.multi(), nullptr, 0, POLL_INTERVAL_MS, nullptr); code != CURLM_OK) {
      ending_ = Ending::multi_error;
      multi_result_ = code;
      return;
    }
  }
}

void Transfer::wait_for_head() {
  drive_until([this] { return head().decision() != HeadDecision::pending; });
  if (ending_ != Ending::by_curl || result_ == CURLE_OPERATION_TIMEDOUT) return;
  // Ended without a final head, but without a fault of the connection
  // either: curl read interim heads and what followed as no head at all.
  if (result_ == CURLE_OK || result_ == CURLE_WRITE_ERROR || head().saw_interim_head()) head().end_early();
}

HttpFailure Transfer::head_failure(const std::optional<std::string>& shown, const std::string& host_and_port) const {
  if (ending_ == Ending::time_limit) return limits_.head_failure(passed_, shown);
  if (ending_ == Ending::multi_error) {
    return {HttpFailureKind::transport, transport_failure(shown, multi_failure(multi_result_))};
  }
  if (past_field_limit()) {
    return {HttpFailureKind::transport, transport_failure(shown, head_too_many_fields(FIELD_LIMIT))};
  }
  if (head_.framing_fault()) return {HttpFailureKind::transport, transport_failure(shown, *head_.framing_fault())};
  if (head().decision() == HeadDecision::failure) {
    return {HttpFailureKind::transport, transport_failure(shown, head().fault())};
  }
  const ConnectionWatch& watch = handle_.watch();
  if (watch.curl_tried_to_resolve) {
    return {HttpFailureKind::transport, transport_failure(shown, dns_bypassed(host_and_port))};
  }
  if (curl_hit_the_deadline()) return limits_.head_failure(HopLimit::deadline, shown);
  const auto kind = result_ == CURLE_OPERATION_TIMEDOUT ? HttpFailureKind::timed_out : HttpFailureKind::transport;
  HttpFailure failure{kind,
                      describe_transfer_failure(handle_.easy(), result_, handle_.error_text(), shown, host_and_port)};
  if (result_ != CURLE_PEER_FAILED_VERIFICATION) return failure;
  if (watch.certificate.rejected) {
    failure.obstacle = *watch.certificate.rejected;
  } else if (watch.certificate.other_host) {
    failure.obstacle = *watch.certificate.other_host;
  }
  return failure;
}

// Waits until body bytes arrive or the hop ends: how many went straight
// into `buffer`.
std::size_t Transfer::wait_for_body(std::span<char> buffer) {
  // Lent before the resume below: curl may hand over the held bytes inside
  // curl_easy_pause itself.
  body_.lend(buffer);
  if (body_.resume_due()) {
    if (CURLcode code = curl_easy_pause(handle_.easy(), CURLPAUSE_CONT); code != CURLE_OK) {
      ending_ = Ending::by_curl;
      result_ = code;
    }
  }
  drive_until([this] { return body_.filled() > 0 || body_.unread() > 0; });
  return body_.returned();
}

std::expected<std::size_t, HttpFailure> Transfer::read(std::span<char> buffer) {
  if (body_.unread() == 0 && ending_ == Ending::running) {
    // Whatever went straight into the buffer arrived before anything that
    // had to wait in the body buffer.
    if (const std::size_t filled = wait_for_body(buffer); filled > 0) return filled;
  }
  if (body_.unread() > 0) return body_.read_held(buffer);
  return body_end();
}

// The hop has ended and every byte was read: the end of the body, or why
// it broke off.
std::expected<std::size_t, HttpFailure> Transfer::body_end() const {
  if (ending_ == Ending::time_limit) return std::unexpected(limits_.body_failure(passed_));
  if (ending_ == Ending::multi_error) return std::unexpected(body_multi_failure(multi_result_));
  if (result_ == CURLE_OK) {
    if (cut_without_close_notify()) return std::unexpected(body_without_close_notify());
    return 0;
  }
  if (curl_hit_the_deadline()) return std::unexpected(limits_.body_failure(HopLimit::deadline));
  if (past_field_limit()) return std::unexpected(body_too_many_fields(FIELD_LIMIT));
  return std::unexpected(body_failure(result_, handle_.error_text()));
}

}  // namespace corvane
