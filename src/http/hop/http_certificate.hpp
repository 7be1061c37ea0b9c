#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "http/obstacle.hpp"

namespace corvane {

/// The most names of a certificate for another host that are kept; the
/// rest are only counted.
inline constexpr std::size_t CERTIFICATE_NAMES_KEPT = 3;

/// Which problem an OpenSSL verification error is, among those a network
/// that inspects secure connections or a wrong clock causes: a chain that
/// leads to no built-in root, a certificate not yet valid or expired.
/// Nothing for any other error.
std::optional<CertificateProblem> certificate_problem(int x509_error);

/// What verification showed of one connection's certificates, noted from
/// inside the TLS library while curl verifies the peer.
struct CertificateWatch {
  /// The host the request asked for, as curl checks the peer's names against
  /// it: a name in its ASCII form, or an address (an IPv6 one in brackets).
  std::string host;
  /// The certificate verification first stopped at, when
  /// certificate_problem() knows the error.
  std::optional<RejectedCertificate> rejected;
  /// Verification refused some certificate of the chain, for any reason.
  bool chain_refused = false;
  /// The peer's own certificate, once the chain verified, when it is not
  /// for `host`: then curl's own check of the names is what refuses it.
  std::optional<CertificateForAnotherHost> other_host;
};

/// Watches the TLS context curl made for a connection while curl verifies
/// the peer, and notes in `*watch` what it saw. It only looks: curl's verify
/// mode and its verdict stay as curl set them, and a context that already
/// has a verify callback is left alone. `*watch` must outlive the
/// connection. Does nothing when curl's TLS library is not OpenSSL.
void watch_certificate_verification(void* curl_tls_context, CertificateWatch* watch);

/// `der` (one certificate) read as the peer's own certificate for `host`,
/// as the watch reads it: the names it is for when it is not for `host`;
/// nothing when it is, or when `der` is no certificate.
std::optional<CertificateForAnotherHost> certificate_for_another_host(std::string_view der, std::string_view host);

}  // namespace corvane
