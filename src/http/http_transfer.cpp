#include "http/http_transfer.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "http/http_certificate.hpp"
#include "http/http_tls.hpp"

namespace corvane {
namespace {

/// Body bytes held for the reader before the transfer pauses: one full read.
constexpr std::size_t PENDING_BODY_LIMIT = std::size_t{64} * 1024;
/// curl's receive buffer, as large as one body read so each read can take a
/// whole 64 KiB instead of alternating with 16 KiB leftovers.
constexpr long RECEIVE_BUFFER_SIZE = 64L * 1024;
/// How often a waiting reader looks at the clock for the time bounds.
constexpr int POLL_INTERVAL_MS = 100;
/// How long after the deadline curl's own timer would end a hop.
constexpr long DEADLINE_BACKSTOP_MS = 1000;
/// The most header fields one hop takes, interim heads and trailers
/// included: curl keeps no more since 8.14 and fails the transfer on the
/// next, so every version is held to it rather than only the newer ones.
constexpr std::size_t FIELD_LIMIT = 5000;

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

std::string_view trim_blanks(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  return value;
}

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

Transfer::Transfer(const HttpRequest& request, const HttpSettings& settings, std::optional<RequestDeadline> deadline,
                   Clock::time_point body_start_by)
    : inactivity_timeout_(settings.inactivity_timeout),
      head_timeout_(settings.head_timeout),
      body_start_timeout_(settings.body_start_timeout),
      body_start_left_(body_start_by - Clock::now()),
      deadline_(deadline),
      minimum_speed_(request.minimum_speed) {}

Transfer::~Transfer() {
  // Nothing can be done about a failure to detach while tearing down; the
  // cleanups below free the handles either way.
  if (added_) (void)curl_multi_remove_handle(multi_, easy_);
  if (easy_) curl_easy_cleanup(easy_);
  if (multi_) (void)curl_multi_cleanup(multi_);
  if (header_list_) curl_slist_free_all(header_list_);
  if (resolve_list_) curl_slist_free_all(resolve_list_);
}

std::expected<std::unique_ptr<Transfer>, TransportFault> Transfer::start(
    const RequestUrl& url, const HttpRequest& request, const HttpSettings& settings,
    std::optional<RequestDeadline> deadline, Clock::time_point body_start_by, const HopRoute& route) {
  std::unique_ptr<Transfer> transfer(new Transfer(request, settings, deadline, body_start_by));
  transfer->multi_ = curl_multi_init();
  transfer->easy_ = curl_easy_init();
  if (!transfer->multi_ || !transfer->easy_) return std::unexpected(multi_failure(CURLM_OUT_OF_MEMORY));

  if (auto refused = transfer->configure(url, request, settings, route)) return std::unexpected(*refused);
  if (CURLMcode code = curl_multi_add_handle(transfer->multi_, transfer->easy_); code != CURLM_OK) {
    return std::unexpected(multi_failure(code));
  }
  transfer->added_ = true;
  return transfer;
}

std::optional<TransportFault> Transfer::configure(const RequestUrl& url, const HttpRequest& request,
                                                  const HttpSettings& settings, const HopRoute& route) {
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
  curl_may_resolve_ = !route.resolve_entry;
  tls_ = url.uses_tls();

  // These decide where the request goes, whom it trusts and what reads the
  // answer: a library that refuses one must not send the request.
  std::optional<TransportFault> refused;
  const auto require = [&refused](const char* option, CURLcode code) {
    if (code != CURLE_OK && !refused) refused = refused_option(option, code);
  };
  CURL* easy = easy_;
  require("CURLOPT_CURLU", curl_easy_setopt(easy, CURLOPT_CURLU, url.for_request()));
  require("CURLOPT_HTTPHEADER", curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list_));
  require("CURLOPT_PROTOCOLS_STR", curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https"));
  require("CURLOPT_FOLLOWLOCATION", curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L));
  require("CURLOPT_PROXY", curl_easy_setopt(easy, CURLOPT_PROXY, ""));
  require("CURLOPT_SSLVERSION", curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)));
  require("CURLOPT_SSL_ENABLE_ALPN", curl_easy_setopt(easy, CURLOPT_SSL_ENABLE_ALPN, 0L));
  // Only the built-in roots: no bundle or folder from the system on top.
  require("CURLOPT_CAINFO", curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr));
  require("CURLOPT_CAPATH", curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr));
  curl_blob roots{const_cast<char*>(settings.trusted_roots_pem.data()), settings.trusted_roots_pem.size(),
                  CURL_BLOB_COPY};
  require("CURLOPT_CAINFO_BLOB", curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &roots));
  require("CURLOPT_HEADERFUNCTION", curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::on_header));
  require("CURLOPT_HEADERDATA", curl_easy_setopt(easy, CURLOPT_HEADERDATA, this));
  require("CURLOPT_WRITEFUNCTION", curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::on_body));
  require("CURLOPT_WRITEDATA", curl_easy_setopt(easy, CURLOPT_WRITEDATA, this));
  require("CURLOPT_ERRORBUFFER", curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer_));
  // The name was looked up by us, inside the connection phase's budget:
  // curl's own resolver waits for its lookup thread past any timeout.
  require("CURLOPT_RESOLVE", curl_easy_setopt(easy, CURLOPT_RESOLVE, resolve_list_));
  require("CURLOPT_RESOLVER_START_FUNCTION",
          curl_easy_setopt(easy, CURLOPT_RESOLVER_START_FUNCTION, &Transfer::on_resolver_start));
  require("CURLOPT_RESOLVER_START_DATA", curl_easy_setopt(easy, CURLOPT_RESOLVER_START_DATA, this));
  if (tls_) {
    // Whether a body that ends with the connection is whole (see
    // cut_without_close_notify()), and no key log.
    require("CURLOPT_SSL_CTX_FUNCTION", curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &Transfer::on_tls_context));
    require("CURLOPT_SSL_CTX_DATA", curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, this));
    // Whether a read that failed was the peer hanging up: see
    // read_failed_at_bare_close().
    require("CURLOPT_CLOSESOCKETFUNCTION",
            curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &Transfer::on_close_socket));
    require("CURLOPT_CLOSESOCKETDATA", curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this));
  }

  // The time bounds and the buffering that the reads and the failure texts
  // assume; cheap enough to hold to the same rule.
  require("CURLOPT_HTTP_VERSION",
          curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)));
  require("CURLOPT_NOSIGNAL", curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
  require("CURLOPT_FRESH_CONNECT", curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L));
  require("CURLOPT_FORBID_REUSE", curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L));
  require("CURLOPT_BUFFERSIZE", curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, RECEIVE_BUFFER_SIZE));
  // What the lookup left of the connection phase.
  const auto connect_left = std::chrono::ceil<std::chrono::milliseconds>(route.connect_by - Clock::now());
  require("CURLOPT_CONNECTTIMEOUT_MS", curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                                                        std::max<long>(1, static_cast<long>(connect_left.count()))));
  // No CURLOPT_LOW_SPEED_*: curl would judge on the wall clock, which keeps
  // running while our own side holds the transfer up. The inactivity limit
  // and the speed floor are judged here, on the service's clock.
  if (deadline_) {
    // A backstop behind our own check, which looks at the clock every poll
    // interval: should that ever fail to run, curl still ends the hop.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_->at - Clock::now());
    const long timeout_ms = std::max<long>(1, static_cast<long>(left.count())) + DEADLINE_BACKSTOP_MS;
    require("CURLOPT_TIMEOUT_MS", curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeout_ms));
  }
  return refused;
}

std::size_t Transfer::on_header(char* data, std::size_t size, std::size_t count, void* self) {
  return static_cast<Transfer*>(self)->take_header_line(std::string_view(data, size * count));
}

std::size_t Transfer::on_body(char* data, std::size_t size, std::size_t count, void* self) {
  return static_cast<Transfer*>(self)->take_body(std::string_view(data, size * count));
}

int Transfer::on_resolver_start(void* /*resolver*/, void* /*reserved*/, void* self) {
  auto* transfer = static_cast<Transfer*>(self);
  if (transfer->curl_may_resolve_) return 0;
  // A name our entry did not cover: curl's own lookup is the unbounded one
  // we do without, so the hop fails instead.
  transfer->curl_tried_to_resolve_ = true;
  return 1;
}

CURLcode Transfer::on_tls_context(CURL* /*easy*/, void* tls_context, void* self) {
  auto* transfer = static_cast<Transfer*>(self);
  // The program reads no setting from its environment but TMPDIR and PATH;
  // curl installs its key log from SSLKEYLOGFILE before it calls us.
  forget_key_log(tls_context);
  watch_for_close_notify(tls_context, &transfer->peer_closed_cleanly_);
  watch_certificate_verification(tls_context, &transfer->rejected_certificate_);
  return CURLE_OK;
}

int Transfer::on_close_socket(void* self, curl_socket_t socket) {
  // A read that finds the end of the stream, rather than no byte yet or an
  // error, means the peer had hung up. The last socket curl closes is the
  // one the response came on.
  char byte = 0;
  static_cast<Transfer*>(self)->peer_hung_up_ = ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
  return ::close(socket);
}

// Counts the fields as curl 8.14 does: not status lines, the blank line
// that ends a head, or a folded line, which continues the field before it.
// False once there are more than the hop takes.
bool Transfer::count_field(std::string_view line) {
  if (line.empty()) return true;
  head_line_seen_ = true;
  if (line.find_first_not_of("\r\n") == std::string_view::npos) {
    // Another head may follow an interim one; take_header_line() knows
    // once the head was final.
    next_is_status_line_ = true;
  } else if (next_is_status_line_) {
    next_is_status_line_ = false;
  } else if (line.front() != ' ' && line.front() != '\t') {
    ++fields_seen_;
  }
  return fields_seen_ <= FIELD_LIMIT;
}

std::size_t Transfer::take_header_line(std::string_view line) {
  if (!count_field(line)) {
    too_many_fields_ = true;
    return 0;
  }
  const bool was_pending = head_.decision() == HeadDecision::pending;
  if (was_pending && head_.status() >= 200 && line.find_first_not_of("\r\n") == std::string_view::npos) {
    // The end of a final head, whatever its status: curl 8.x judges the
    // framing of every one.
    framing_fault_ = framing_fault();
    if (framing_fault_) return 0;
  }
  HeadDecision decision = head_.take_line(line);
  // After the final head come trailers, which are fields too.
  if (decision != HeadDecision::pending) next_is_status_line_ = false;
  if (was_pending && decision != HeadDecision::pending && decision != HeadDecision::failure) {
    // curl parsed the status line too; two readings that differ mean the
    // head is not what it seems.
    long from_transfer = 0;
    if (curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &from_transfer) == CURLE_OK) {
      head_.confirm_status(from_transfer);
      decision = head_.decision();
    }
  }
  note_arrival();
  if (decision == HeadDecision::deliver && was_pending && minimum_speed_) pace_.emplace(*minimum_speed_, last_arrival_);
  // Anything but a body for the caller stops the hop before a body byte is read.
  if (decision == HeadDecision::pending || decision == HeadDecision::deliver) return line.size();
  return 0;
}

std::size_t Transfer::take_body(std::string_view data) {
  if (head_.decision() != HeadDecision::deliver) {
    // Bytes after an interim head that never became final (a switch of
    // protocols we did not ask for).
    head_.end_early();
    return 0;
  }
  const std::size_t taken = data.size();
  std::string_view rest = data;
  if (unread() == 0) {
    const std::size_t fits = std::min(rest.size(), reader_buffer_.size() - reader_filled_);
    if (fits > 0) {
      std::memcpy(reader_buffer_.data() + reader_filled_, rest.data(), fits);
      reader_filled_ += fits;
      rest.remove_prefix(fits);
    }
    pending_.clear();
    pending_offset_ = 0;
  } else if (unread() + rest.size() > PENDING_BODY_LIMIT) {
    // Nothing is taken: curl hands the same bytes again after the resume.
    paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  pending_.append(rest);
  if (taken > 0) body_begun_ = true;
  note_arrival();
  if (pace_) pace_->record(taken, last_arrival_);
  return taken;
}

void Transfer::note_arrival() {
  last_arrival_ = service_clock_.at(Clock::now());
  if (!connected_) request_sent_ = last_arrival_;
  connected_ = true;
}

// The limits after the connection phase count from the moment the
// connection is made and the request goes out; before that the connection
// phase has its own bound.
bool Transfer::connection_made(ServiceClock::Time now) {
  if (connected_) return true;
  curl_off_t pretransfer = 0;
  if (curl_easy_getinfo(easy_, CURLINFO_PRETRANSFER_TIME_T, &pretransfer) != CURLE_OK || pretransfer <= 0) {
    return false;
  }
  connected_ = true;
  last_arrival_ = now;
  request_sent_ = now;
  return true;
}

bool Transfer::silent_too_long(ServiceClock::Time now) {
  return connection_made(now) && now - last_arrival_ >= inactivity_timeout_;
}

// A head that trickles in just often enough to dodge the inactivity limit
// would otherwise hold the hop for as long as 64 KiB takes to arrive.
bool Transfer::head_too_slow(ServiceClock::Time now) {
  return head_.decision() == HeadDecision::pending && connection_made(now) && now - request_sent_ >= head_timeout_;
}

// Redirects whose heads each come just inside the head's limit would
// otherwise hold a request for as many limits as there are hops, and a
// final head could still be followed by a silence before any body.
bool Transfer::body_start_too_late(ServiceClock::Time now) const { return !body_begun_ && now >= body_start_left_; }

void Transfer::collect_finished() {
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == easy_) {
      ending_ = Ending::by_curl;
      result_ = message->data.result;
      if (read_failed_at_bare_close()) result_ = as_connection_end();
    }
  }
}

bool Transfer::check_time_bounds() {
  const auto wall = Clock::now();
  const auto service = service_clock_.at(wall);
  if (deadline_ && wall >= deadline_->at) {
    ending_ = Ending::deadline;
  } else if (body_start_too_late(service)) {
    ending_ = Ending::body_start_too_late;
  } else if (pace_ && pace_->too_slow(service)) {
    ending_ = Ending::too_slow;
  } else if (silent_too_long(service)) {
    ending_ = Ending::silent;
  } else if (head_too_slow(service)) {
    ending_ = Ending::head_too_slow;
  }
  return ending_ != Ending::running;
}

// Over TLS, a body that only the connection's end could end is whole only
// when the peer ended the connection with close_notify: a bare close can
// come from anyone on the path. curl takes either for the end.
bool Transfer::cut_without_close_notify() const {
  if (!tls_ || peer_closed_cleanly_) return false;
  const long status = head_.status();
  if (status == 204 || status == 304 || head_.declares_chunked()) return false;
  curl_off_t length = -1;
  return curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0;
}

// A TLS peer that hangs up without close_notify: curl 7.88 takes that for
// the end of the stream and leaves the judging to us; newer curl (8.14 with
// OpenSSL 3.0 does) lets OpenSSL see the end of the stream, which it fails
// as an unexpected EOF, and curl fails the read. Either way nothing more came and nothing says the peer meant to
// stop, so both are read the same way. A reset or other socket error leaves
// its error number, and a read that failed while the peer was still there
// was no hang-up.
bool Transfer::read_failed_at_bare_close() const {
  if (!tls_ || result_ != CURLE_RECV_ERROR || peer_closed_cleanly_ || !peer_hung_up_) return false;
  long os_error = 0;
  return curl_easy_getinfo(easy_, CURLINFO_OS_ERRNO, &os_error) == CURLE_OK && os_error == 0;
}

// What curl 7.88 reports when the connection ends at this point, so the
// failure kinds and texts are those of that line.
CURLcode Transfer::as_connection_end() const {
  if (head_.decision() == HeadDecision::pending) return head_line_seen_ ? CURLE_OK : CURLE_GOT_NOTHING;
  if (head_.declares_chunked()) return CURLE_PARTIAL_FILE;
  curl_off_t length = -1;
  if (curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
    return CURLE_PARTIAL_FILE;
  }
  // Framed by the connection's end: cut_without_close_notify() judges it.
  return CURLE_OK;
}

// What curl 8.x refuses in a head before the line reaches us and 7.88
// lets through, refused here too so every version answers alike: a
// transfer coding other than chunked (8.x decodes none unasked, 7.88 tries
// to), anything after chunked, and a Content-Length with a sign.
std::optional<TransportFault> Transfer::framing_fault() const {
  bool chunked = false;
  for (const auto& field : head_.fields()) {
    if (!equals_ignoring_case(field.name, "transfer-encoding")) continue;
    std::string_view rest = field.value;
    for (;;) {
      const auto comma = rest.find(',');
      const std::string_view coding = trim_blanks(rest.substr(0, comma));
      if (!coding.empty()) {
        if (chunked || !(equals_ignoring_case(coding, "chunked") || equals_ignoring_case(coding, "identity"))) {
          return unsupported_transfer_coding();
        }
        chunked = equals_ignoring_case(coding, "chunked");
      }
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  for (const auto& field : head_.fields()) {
    if (!equals_ignoring_case(field.name, "content-length")) continue;
    const std::string_view value = trim_blanks(field.value);
    if (value.empty() || value.front() < '0' || value.front() > '9') return invalid_content_length();
  }
  return std::nullopt;
}

// We refused the field past the bound, or curl did (8.14 and later, before
// the line reaches us).
bool Transfer::past_field_limit() const {
  if (too_many_fields_) return true;
#if LIBCURL_VERSION_NUM >= 0x080600
  return result_ == CURLE_TOO_LARGE && fields_seen_ >= FIELD_LIMIT;
#else
  return false;
#endif
}

bool Transfer::curl_hit_the_deadline() const {
  return result_ == CURLE_OPERATION_TIMEDOUT && deadline_ && Clock::now() >= deadline_->at;
}

template <typename Done>
void Transfer::drive_until(Done done) {
  const ServiceWait waiting(service_clock_);
  while (!done() && ending_ == Ending::running) {
    if (check_time_bounds()) return;
    int running = 0;
    if (CURLMcode code = curl_multi_perform(multi_, &running); code != CURLM_OK) {
      ending_ = Ending::multi_error;
      multi_result_ = code;
      return;
    }
    collect_finished();
    if (done() || ending_ != Ending::running) return;
    if (CURLMcode code = curl_multi_poll(multi_, nullptr, 0, POLL_INTERVAL_MS, nullptr); code != CURLM_OK) {
      ending_ = Ending::multi_error;
      multi_result_ = code;
      return;
    }
  }
}

void Transfer::wait_for_head() {
  drive_until([this] { return head_.decision() != HeadDecision::pending; });
  if (ending_ != Ending::by_curl || result_ == CURLE_OPERATION_TIMEDOUT) return;
  // Ended without a final head, but without a fault of the connection
  // either: curl read interim heads and what followed as no head at all.
  if (result_ == CURLE_OK || result_ == CURLE_WRITE_ERROR || head_.saw_interim_head()) head_.end_early();
}

HttpFailure Transfer::head_failure(const std::optional<std::string>& shown, const std::string& host_and_port) const {
  switch (ending_) {
    case Ending::deadline:
      // NOLINTNEXTLINE(bugprone-unchecked-optional-access): only a set deadline ends a transfer this way
      return {HttpFailureKind::timed_out, transport_failure(shown, deadline_passed(deadline_->length))};
    case Ending::silent:
      return {HttpFailureKind::timed_out, transport_failure(shown, nothing_arrived(inactivity_timeout_))};
    case Ending::head_too_slow:
      return {HttpFailureKind::timed_out, transport_failure(shown, head_not_complete(head_timeout_))};
    case Ending::body_start_too_late:
      return {HttpFailureKind::timed_out, transport_failure(shown, body_not_begun(body_start_timeout_))};
    case Ending::multi_error:
      return {HttpFailureKind::transport, transport_failure(shown, multi_failure(multi_result_))};
    case Ending::running:
    case Ending::too_slow:
    case Ending::by_curl:
      break;
  }
  if (past_field_limit()) {
    return {HttpFailureKind::transport, transport_failure(shown, head_too_many_fields(FIELD_LIMIT))};
  }
  if (framing_fault_) return {HttpFailureKind::transport, transport_failure(shown, *framing_fault_)};
  if (head_.decision() == HeadDecision::failure) {
    return {HttpFailureKind::transport, transport_failure(shown, head_.fault())};
  }
  if (curl_tried_to_resolve_)
    return {HttpFailureKind::transport, transport_failure(shown, dns_bypassed(host_and_port))};
  if (curl_hit_the_deadline()) {
    return {HttpFailureKind::timed_out, transport_failure(shown, deadline_passed(deadline_->length))};
  }
  const auto kind = result_ == CURLE_OPERATION_TIMEDOUT ? HttpFailureKind::timed_out : HttpFailureKind::transport;
  HttpFailure failure{kind, describe_transfer_failure(easy_, result_, error_buffer_, shown, host_and_port)};
  if (result_ == CURLE_PEER_FAILED_VERIFICATION && rejected_certificate_) failure.obstacle = *rejected_certificate_;
  return failure;
}

std::expected<std::size_t, HttpFailure> Transfer::read(std::span<char> buffer) {
  if (unread() == 0 && ending_ == Ending::running) {
    // Set before the resume below: curl may hand over the held bytes inside
    // curl_easy_pause itself.
    reader_buffer_ = buffer;
    reader_filled_ = 0;
    if (paused_) {
      paused_ = false;
      if (CURLcode code = curl_easy_pause(easy_, CURLPAUSE_CONT); code != CURLE_OK) {
        ending_ = Ending::by_curl;
        result_ = code;
      }
    }
    drive_until([this] { return reader_filled_ > 0 || unread() > 0; });
    const std::size_t filled = std::exchange(reader_filled_, 0);
    reader_buffer_ = {};
    // Whatever went straight into the buffer arrived before anything that
    // had to wait in pending_.
    if (filled > 0) return filled;
  }
  if (unread() > 0) {
    const std::size_t n = std::min(unread(), buffer.size());
    std::memcpy(buffer.data(), pending_.data() + pending_offset_, n);
    pending_offset_ += n;
    return n;
  }
  switch (ending_) {
    case Ending::deadline:
      // NOLINTNEXTLINE(bugprone-unchecked-optional-access): only a set deadline ends a transfer this way
      return std::unexpected(body_past_deadline(deadline_->length));
    case Ending::body_start_too_late:
      return std::unexpected(body_start_passed(body_start_timeout_));
    case Ending::too_slow:
      // NOLINTNEXTLINE(bugprone-unchecked-optional-access): only a set pace ends a transfer this way
      return std::unexpected(body_too_slow(pace_->floor()));
    case Ending::silent:
      return std::unexpected(body_silent(inactivity_timeout_));
    case Ending::head_too_slow:
      // Bodies are read only after a complete head, so this is not reached;
      // should it be, it must not pass for the end of the body.
      return std::unexpected(
          HttpFailure{HttpFailureKind::timed_out, transport_failure(std::nullopt, head_not_complete(head_timeout_))});
    case Ending::multi_error:
      return std::unexpected(body_multi_failure(multi_result_));
    case Ending::running:
    case Ending::by_curl:
      break;
  }
  if (result_ == CURLE_OK) {
    if (cut_without_close_notify()) return std::unexpected(body_without_close_notify());
    return 0;
  }
  // NOLINTNEXTLINE(bugprone-unchecked-optional-access): curl_hit_the_deadline() holds only with a deadline set
  if (curl_hit_the_deadline()) return std::unexpected(body_past_deadline(deadline_->length));
  if (past_field_limit()) return std::unexpected(body_too_many_fields(FIELD_LIMIT));
  return std::unexpected(body_failure(result_, error_buffer_));
}

}  // namespace corvane
