/*
 * Reaches into the OpenSSL context that curl hands over, to note a peer's close_notify and to turn
 * key logging off. Both entry points do nothing when curl runs on another TLS library.
 */
#include "http/hop/http_tls.hpp"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <string_view>

namespace corvane {

// curl hands over its TLS library's own context type, which is an OpenSSL
// SSL_CTX only when that library is OpenSSL.
bool curl_uses_openssl() {
  static const bool openssl = [] {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return info && info->ssl_version && std::string_view(info->ssl_version).starts_with("OpenSSL/");
  }();
  return openssl;
}

namespace {

// One index serves every context in the process; it is negative when OpenSSL could not give one.
int flag_index() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

extern "C" void note_alert(const SSL* ssl, int where, int alert) {
  // SSL_CB_READ_ALERT combines two bits, so both must be set; the alert's low byte is its
  // description, the high byte its level.
  if ((where & SSL_CB_READ_ALERT) != SSL_CB_READ_ALERT || (alert & 0xFF) != SSL_AD_CLOSE_NOTIFY) return;
  auto* closed_cleanly = static_cast<bool*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), flag_index()));
  if (closed_cleanly) *closed_cleanly = true;
}

}  // namespace

// The flag is written during later reads, so it must outlive the connections made from this
// context.
void watch_for_close_notify(void* curl_tls_context, bool* closed_cleanly) {
  if (!curl_uses_openssl() || flag_index() < 0) return;
  auto* context = static_cast<SSL_CTX*>(curl_tls_context);
  if (SSL_CTX_set_ex_data(context, flag_index(), closed_cleanly) != 1) return;
  SSL_CTX_set_info_callback(context, note_alert);
}

void forget_key_log(void* curl_tls_context) {
  if (!curl_uses_openssl()) return;
  SSL_CTX_set_keylog_callback(static_cast<SSL_CTX*>(curl_tls_context), nullptr);
}

}  // namespace corvane
