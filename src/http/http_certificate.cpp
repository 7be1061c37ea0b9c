#include "http/http_certificate.hpp"

#include <openssl/asn1.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <chrono>
#include <ctime>
#include <string>

#include "http/http_tls.hpp"

namespace corvane {
namespace {

int watch_index() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// An entry of a name as UTF-8, whatever string type the certificate used.
std::string name_entry(const X509_NAME* name, int nid) {
  const int at = X509_NAME_get_index_by_NID(name, nid, -1);
  if (at < 0) return {};
  unsigned char* utf8 = nullptr;
  const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at)));
  if (length < 0 || !utf8) return {};
  std::string text(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
  OPENSSL_free(utf8);
  return text;
}

std::int64_t seconds_since_epoch(const ASN1_TIME* time) {
  std::tm parts{};
  if (!time || ASN1_TIME_to_tm(time, &parts) != 1) return 0;
  using namespace std::chrono;
  const sys_days day{year(parts.tm_year + 1900) / month(static_cast<unsigned>(parts.tm_mon + 1)) /
                     std::chrono::day(static_cast<unsigned>(parts.tm_mday))};
  const std::int64_t seconds_of_day =
      std::int64_t{parts.tm_hour} * 3600 + std::int64_t{parts.tm_min} * 60 + parts.tm_sec;
  return day.time_since_epoch().count() * std::int64_t{86400} + seconds_of_day;
}

extern "C" int note_verification(int preverify_ok, X509_STORE_CTX* store) {
  if (preverify_ok == 1) return preverify_ok;
  auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* rejected =
      ssl ? static_cast<std::optional<RejectedCertificate>*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), watch_index()))
          : nullptr;
  const auto problem = certificate_problem(X509_STORE_CTX_get_error(store));
  X509* certificate = X509_STORE_CTX_get_current_cert(store);
  if (!rejected || rejected->has_value() || !problem || !certificate) return preverify_ok;
  // Inside OpenSSL nothing may throw; without memory, the sentence is lost
  // and the failure stands as it is.
  try {
    const X509_NAME* issuer = X509_get_issuer_name(certificate);
    *rejected = RejectedCertificate{.problem = *problem,
                                    .issuer_common_name = name_entry(issuer, NID_commonName),
                                    .issuer_organisation = name_entry(issuer, NID_organizationName),
                                    .not_before = seconds_since_epoch(X509_get0_notBefore(certificate)),
                                    .not_after = seconds_since_epoch(X509_get0_notAfter(certificate))};
  } catch (...) {
    rejected->reset();
  }
  return preverify_ok;
}

}  // namespace

std::optional<CertificateProblem> certificate_problem(int x509_error) {
  switch (x509_error) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
      return CertificateProblem::untrusted;
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return CertificateProblem::not_yet_valid;
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return CertificateProblem::expired;
    default:
      return std::nullopt;
  }
}

void watch_certificate_verification(void* curl_tls_context, std::optional<RejectedCertificate>* rejected) {
  if (!curl_uses_openssl() || watch_index() < 0) return;
  auto* context = static_cast<SSL_CTX*>(curl_tls_context);
  // curl chose the mode before handing the context over and verifies with
  // OpenSSL's own rules; a callback of its own would be its business.
  if (SSL_CTX_get_verify_callback(context) != nullptr) return;
  if (SSL_CTX_set_ex_data(context, watch_index(), rejected) != 1) return;
  SSL_CTX_set_verify(context, SSL_CTX_get_verify_mode(context), note_verification);
}

}  // namespace corvane
