#pragma once

#include <optional>

#include "http/obstacle.hpp"

namespace corvane {

/// Which problem an OpenSSL verification error is, among those a network
/// that inspects secure connections or a wrong clock causes: a chain that
/// leads to no built-in root, a certificate not yet valid or expired.
/// Nothing for any other error.
std::optional<CertificateProblem> certificate_problem(int x509_error);

/// Watches the TLS context curl made for a connection while curl verifies
/// the peer, and notes in `*rejected` the certificate verification first
/// stopped at, when certificate_problem() knows the error. It only looks:
/// curl's verify mode and its verdict stay as curl set them, and a context
/// that already has a verify callback is left alone. `*rejected` must
/// outlive the connection. Does nothing when curl's TLS library is not
/// OpenSSL.
void watch_certificate_verification(void* curl_tls_context, std::optional<RejectedCertificate>* rejected);

}  // namespace corvane
