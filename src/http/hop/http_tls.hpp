#pragma once

namespace corvane {

/// Whether curl's TLS library is OpenSSL, the one whose context curl hands
/// over can be watched.
bool curl_uses_openssl();

/// Watches the TLS context curl made for a connection for the peer's
/// close_notify, the one sign that a body framed by the connection's end is
/// whole: without it anyone on the path can cut the body short. Sets
/// `*closed_cleanly` when the alert arrives; the flag must outlive the
/// connection. Does nothing when curl's TLS library is not OpenSSL, so such
/// a connection is never taken to have ended cleanly.
void watch_for_close_notify(void* curl_tls_context, bool* closed_cleanly);

/// Takes back any key-log callback curl put on its TLS context, so no
/// connection's secrets are written anywhere, whatever curl opened at its
/// start. Must run after curl set the context up. Does nothing when curl's
/// TLS library is not OpenSSL.
void forget_key_log(void* curl_tls_context);

}  // namespace corvane
