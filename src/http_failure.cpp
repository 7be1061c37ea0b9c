#include "http_failure.hpp"

namespace corvane {
namespace {

bool connection_was_made(CURL* easy) {
  curl_off_t connect_time = 0;
  curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connect_time);
  return connect_time > 0;
}

}  // namespace

std::string transport_failure(const std::optional<std::string>& url, std::string_view kind, std::string_view message,
                              std::string_view cause) {
  std::string text;
  if (url) text = *url + ": ";
  text.append(kind);
  if (!message.empty()) text.append(": ").append(message);
  if (!cause.empty()) text.append(": ").append(cause);
  return text;
}

std::string describe_transfer_failure(CURL* easy, CURLcode result, const char* error_buffer,
                                      const std::optional<std::string>& shown, const std::string& host_and_port) {
  const std::string cause = error_buffer[0] ? error_buffer : curl_easy_strerror(result);
  switch (result) {
    case CURLE_URL_MALFORMAT:
      return transport_failure(shown, "Bad URL", "invalid URL", cause);
    case CURLE_COULDNT_RESOLVE_HOST:
      return transport_failure(shown, "Dns Failed", "resolve dns name '" + host_and_port + "'", cause);
    case CURLE_COULDNT_CONNECT:
      return transport_failure(shown, "Connection Failed", "Connect error", cause);
    case CURLE_OPERATION_TIMEDOUT:
      if (!connection_was_made(easy)) {
        return transport_failure(shown, "Connection Failed", "Connect error", cause);
      }
      return transport_failure(shown, "Network Error", "timed out waiting for the response", cause);
    case CURLE_PEER_FAILED_VERIFICATION:
      return transport_failure(shown, "Connection Failed", "tls connection init failed",
                               "invalid peer certificate: " + cause);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_INITFAILED:
      return transport_failure(shown, "Connection Failed", "tls connection init failed", cause);
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY:
      // Schemes were checked before curl saw the URL, so this is a reply that
      // is not an HTTP response head.
      return transport_failure(shown, "Bad Status", "invalid HTTP response", cause);
    default:
      return transport_failure(shown, "Network Error", curl_easy_strerror(result), cause);
  }
}

}  // namespace corvane
