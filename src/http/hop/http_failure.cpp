#include "http/hop/http_failure.hpp"

#include <cstring>

namespace corvane {
namespace {

bool connection_was_made(CURL* easy) {
  curl_off_t connect_time = 0;
  if (curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connect_time) != CURLE_OK) return false;
  return connect_time > 0;
}

// The system's own words for a failed connect ("Connection refused"), which
// say more to a user than curl's summary of them.
std::string connect_cause(CURL* easy, const std::string& curl_text) {
  long os_error = 0;
  if (curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_error) != CURLE_OK || os_error == 0) return curl_text;
  return std::strerror(static_cast<int>(os_error));
}

// Whole seconds where they are whole, so shipped values read naturally and
// short test values still read truthfully.
std::string duration_text(std::chrono::milliseconds duration) {
  const auto ms = duration.count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  return std::to_string(ms) + " ms";
}

std::string dns_message(const std::string& host_and_port) { return "resolve dns name '" + host_and_port + "'"; }

std::string deadline_text(std::chrono::milliseconds deadline) {
  return "timed out: no complete answer within " + duration_text(deadline);
}

std::string body_start_text(std::chrono::milliseconds limit) {
  return "the body did not begin within " + duration_text(limit) + " of the request";
}

std::string rate_text(std::size_t bytes_per_second) {
  if (bytes_per_second >= 1024 && bytes_per_second % 1024 == 0)
    return std::to_string(bytes_per_second / 1024) + " KiB/s";
  return std::to_string(bytes_per_second) + " B/s";
}

}  // namespace

std::string transport_failure_from(const std::optional<std::string>& url, std::string_view kind,
                                   std::string_view message, std::string_view cause) {
  std::string text;
  if (url) text = *url + ": ";
  text.append(kind);
  if (!message.empty()) text.append(": ").append(message);
  // curl's error text is often its summary of the code word for word; the
  // same words twice say nothing more.
  if (!cause.empty() && cause != message) text.append(": ").append(cause);
  return text;
}

std::string transport_failure(const std::optional<std::string>& url, const TransportFault& fault) {
  return transport_failure_from(url, fault.kind, fault.message, fault.cause);
}

std::string status_failure(const std::string& final_url, long status, const std::optional<std::string>& first_url) {
  std::string text = final_url + ": status code " + std::to_string(status);
  if (first_url) text += " (redirected from " + *first_url + ")";
  return text;
}

TransportFault head_too_large(std::size_t limit) {
  return {"Bad Header", "response head larger than " + std::to_string(limit / 1024) + " KiB", {}};
}

TransportFault malformed_status_line() { return {"Bad Status", "invalid HTTP response", "malformed status line"}; }

TransportFault no_final_response(long last_interim_status) {
  return {"Bad Status", "invalid HTTP response",
          "no final response after status " + std::to_string(last_interim_status)};
}

TransportFault no_response_head() { return {"Bad Status", "invalid HTTP response", "no response head"}; }

TransportFault status_disagrees(long in_head, long from_transfer) {
  return {"Bad Status", "invalid HTTP response",
          "status line says " + std::to_string(in_head) + " but the transfer read " + std::to_string(from_transfer)};
}

TransportFault differing_content_lengths() { return {"Bad Header", "differing Content-Length values", {}}; }

TransportFault folded_header_line() { return {"Bad Header", "folded header line", {}}; }
TransportFault unsupported_transfer_coding() { return {"Bad Header", "unsupported Transfer-Encoding", {}}; }

// curl's words for it on every version, which the transfer also uses for a
// value only curl 8.x refuses.
TransportFault invalid_content_length() {
  return {"Bad Status", "invalid HTTP response", "Invalid Content-Length: value"};
}

TransportFault content_length_too_large() { return {"Bad Header", "Content-Length too large", {}}; }

TransportFault content_length_beside_chunked() {
  return {"Bad Header", "Content-Length beside chunked Transfer-Encoding", {}};
}

TransportFault content_length_beside_identity() {
  return {"Bad Header", "Content-Length beside identity Transfer-Encoding", {}};
}

TransportFault head_too_many_fields(std::size_t limit) {
  return {"Bad Header", "more than " + std::to_string(limit) + " header fields", {}};
}

TransportFault refused_option(std::string_view option, CURLcode code) {
  return {"Network Error", "the HTTP library refused a required setting",
          std::string(option) + ": " + curl_easy_strerror(code)};
}

TransportFault multi_failure(CURLMcode code) {
  return {"Network Error", "the HTTP library failed", curl_multi_strerror(code)};
}

TransportFault too_many_redirects(int limit) {
  return {"Too Many Redirects", "reached max redirects (" + std::to_string(limit) + ")", {}};
}

TransportFault bad_location(std::string reason) { return {"Bad Header", std::move(reason), {}}; }

std::string describe_transfer_failure(CURL* easy, CURLcode result, const char* error_buffer,
                                      const std::optional<std::string>& shown, const std::string& host_and_port) {
  const std::string cause = error_buffer[0] ? error_buffer : curl_easy_strerror(result);
  switch (result) {
    case CURLE_URL_MALFORMAT:
      return transport_failure_from(shown, "Bad URL", "invalid URL", cause);
    case CURLE_COULDNT_RESOLVE_HOST:
      return transport_failure_from(shown, "Dns Failed", dns_message(host_and_port), cause);
    case CURLE_COULDNT_CONNECT:
      return transport_failure_from(shown, "Connection Failed", "Connect error", connect_cause(easy, cause));
    case CURLE_OPERATION_TIMEDOUT:
      if (!connection_was_made(easy)) {
        return transport_failure_from(shown, "Connection Failed", "Connect error", cause);
      }
      return transport_failure_from(shown, "Network Error", "timed out waiting for the response", cause);
    case CURLE_PEER_FAILED_VERIFICATION:
      return transport_failure_from(shown, "Connection Failed", "tls connection init failed",
                                    "invalid peer certificate: " + cause);
    case CURLE_SSL_CONNECT_ERROR:
#if LIBCURL_VERSION_NUM >= 0x080800
    // Never asked for, but a TLS failure all the same.
    case CURLE_ECH_REQUIRED:
#endif
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_INITFAILED:
      return transport_failure_from(shown, "Connection Failed", "tls connection init failed", cause);
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY:
      // Schemes were checked before curl saw the URL, so this is a reply that
      // is not an HTTP response head.
      return transport_failure_from(shown, "Bad Status", "invalid HTTP response", cause);
#if LIBCURL_VERSION_NUM >= 0x080600
    case CURLE_TOO_LARGE:
#endif
    case CURLE_OUT_OF_MEMORY:
      // During a head this is curl refusing a header line too long to hold
      // (out of memory before 8.6, too large since); a real shortage of
      // memory would not get this far. The field count curl also bounds is
      // held to by the transfer before this.
      if (connection_was_made(easy)) return transport_failure(shown, head_too_large(HEAD_LIMIT));
      return transport_failure_from(shown, "Network Error", curl_easy_strerror(result), cause);
    case CURLE_BAD_CONTENT_ENCODING:
      // curl decodes no content coding for us, so in a head this is a
      // transfer coding curl 8.x refuses before the transfer can.
      if (connection_was_made(easy)) return transport_failure(shown, unsupported_transfer_coding());
      return transport_failure_from(shown, "Network Error", curl_easy_strerror(result), cause);
    case CURLE_GOT_NOTHING:
      // curl's words for it on every version, so a TLS connection that
      // ended before a byte, which some versions fail as a read error the
      // transfer reads as this, is told the same way.
      return transport_failure_from(shown, "Network Error", curl_easy_strerror(result), "Empty reply from server");
    default:
      return transport_failure_from(shown, "Network Error", curl_easy_strerror(result), cause);
  }
}

TransportFault dns_failed(const std::string& host_and_port, std::string resolver_text) {
  return {"Dns Failed", dns_message(host_and_port), std::move(resolver_text)};
}

TransportFault dns_no_answer(const std::string& host_and_port, std::chrono::milliseconds budget) {
  return {"Dns Failed", dns_message(host_and_port), "no answer came within " + duration_text(budget)};
}

TransportFault dns_bypassed(const std::string& host_and_port) {
  return {"Dns Failed", dns_message(host_and_port), "the HTTP library would have looked the name up again"};
}

TransportFault deadline_passed(std::chrono::milliseconds deadline) {
  return {"Network Error", deadline_text(deadline), {}};
}

TransportFault nothing_arrived(std::chrono::milliseconds limit) {
  return {"Network Error", "timed out waiting for the response", "nothing arrived for " + duration_text(limit)};
}

TransportFault head_not_complete(std::chrono::milliseconds limit) {
  return {"Network Error", "timed out waiting for the response",
          "no complete response head within " + duration_text(limit)};
}

TransportFault body_not_begun(std::chrono::milliseconds limit) {
  return {"Network Error", "timed out waiting for the response", body_start_text(limit)};
}

HttpFailure body_start_passed(std::chrono::milliseconds limit) {
  return {HttpFailureKind::timed_out, "timed out waiting for response data: " + body_start_text(limit)};
}

HttpFailure body_past_deadline(std::chrono::milliseconds deadline) {
  return {HttpFailureKind::timed_out, deadline_text(deadline)};
}

HttpFailure body_too_slow(const MinimumSpeed& floor) {
  return {HttpFailureKind::too_slow,
          "the download is slower than " + rate_text(floor.bytes_per_second) + " over " + duration_text(floor.window)};
}

HttpFailure body_multi_failure(CURLMcode code) {
  return {HttpFailureKind::body, transport_failure(std::nullopt, multi_failure(code))};
}

HttpFailure body_silent(std::chrono::milliseconds limit) {
  return {HttpFailureKind::timed_out,
          "timed out waiting for response data: nothing arrived for " + duration_text(limit)};
}

HttpFailure body_without_close_notify() {
  return {HttpFailureKind::body, "the connection ended without TLS close_notify, so the body may be cut short"};
}

HttpFailure body_failure(CURLcode result, const char* error_buffer) {
  if (result == CURLE_PARTIAL_FILE) return {HttpFailureKind::body, "response body closed before all bytes were read"};
  // Only curl's backstop behind the deadline still times out in curl.
  const auto kind = result == CURLE_OPERATION_TIMEDOUT ? HttpFailureKind::timed_out : HttpFailureKind::body;
  return {kind, error_buffer[0] ? std::string(error_buffer) : std::string(curl_easy_strerror(result))};
}

HttpFailure body_too_many_fields(std::size_t limit) {
  return {HttpFailureKind::body, "more than " + std::to_string(limit) + " header fields, trailers included"};
}

HttpFailure gzip_failure(std::string reason) { return {HttpFailureKind::body, std::move(reason)}; }

HttpFailure gzip_cut_off() { return {HttpFailureKind::body, "gzip stream ended before its end"}; }

}  // namespace corvane
