#include "http/hop/http_certificate.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/asn1.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <array>
#include <chrono>
#include <ctime>
#include <limits>
#include <memory>
#include <string>

#include "http/hop/http_tls.hpp"

namespace corvane {
namespace {

int watch_index() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// An entry of a name as UTF-8, whatever string type the certificate used.
std::string entry_text(const X509_NAME_ENTRY* entry) {
  unsigned char* utf8 = nullptr;
  const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
  if (length < 0 || !utf8) return {};
  std::string text(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
  OPENSSL_free(utf8);
  return text;
}

std::string name_entry(const X509_NAME* name, int nid) {
  const int at = X509_NAME_get_index_by_NID(name, nid, -1);
  if (at < 0) return {};
  return entry_text(X509_NAME_get_entry(name, at));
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

// The first names kept, every name counted: a certificate may name
// thousands.
void add_name(CertificateForAnotherHost& found, std::string name) {
  if (found.names.size() < CERTIFICATE_NAMES_KEPT) found.names.push_back(std::move(name));
  ++found.name_count;
}

std::string address_text(const ASN1_OCTET_STRING* address) {
  const int length = ASN1_STRING_length(address);
  const int family = length == 4 ? AF_INET : length == 16 ? AF_INET6 : AF_UNSPEC;
  std::array<char, INET6_ADDRSTRLEN> text{};
  if (family == AF_UNSPEC || !::inet_ntop(family, ASN1_STRING_get0_data(address), text.data(), text.size())) return {};
  return text.data();
}

// The names a certificate is for, as a host is checked against them: its
// DNS and IP alternative names, or its common names when it has neither.
void add_names(CertificateForAnotherHost& found, X509* certificate) {
  using Names = std::unique_ptr<GENERAL_NAMES, decltype([](GENERAL_NAMES* names) { GENERAL_NAMES_free(names); })>;
  const Names names(static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr)));
  for (int i = 0; names && i < sk_GENERAL_NAME_num(names.get()); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(names.get(), i);
    if (name->type == GEN_DNS) {
      const ASN1_IA5STRING* dns = name->d.dNSName;
      add_name(found, std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(dns)),
                                  static_cast<std::size_t>(ASN1_STRING_length(dns))));
    } else if (name->type == GEN_IPADD) {
      if (auto text = address_text(name->d.iPAddress); !text.empty()) add_name(found, std::move(text));
    }
  }
  if (found.name_count > 0) return;
  const X509_NAME* subject = X509_get_subject_name(certificate);
  for (int at = X509_NAME_get_index_by_NID(subject, NID_commonName, -1); at >= 0;
       at = X509_NAME_get_index_by_NID(subject, NID_commonName, at)) {
    add_name(found, entry_text(X509_NAME_get_entry(subject, at)));
  }
}

// Whether the certificate is for the host, by OpenSSL's checks held to
// curl's rule on wildcards (a whole left-most label only); nothing when the
// host cannot be checked at all. Only a "no" is ever said to the user, and
// only after curl refused the peer too.
std::optional<bool> is_for_host(X509* certificate, std::string_view host) {
  std::string bare(host);
  if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
  const int as_address = X509_check_ip_asc(certificate, bare.c_str(), 0);
  if (as_address == 1 || as_address == 0) return as_address == 1;
  if (as_address != -2) return std::nullopt;  // -2: not an address at all
  const int as_name =
      X509_check_host(certificate, bare.data(), bare.size(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, nullptr);
  if (as_name == 1 || as_name == 0) return as_name == 1;
  return std::nullopt;
}

std::optional<CertificateForAnotherHost> for_another_host(X509* certificate, std::string_view host) {
  if (is_for_host(certificate, host) != std::optional<bool>(false)) return std::nullopt;
  CertificateForAnotherHost found{.host = std::string(host)};
  add_names(found, certificate);
  return found;
}

RejectedCertificate rejection(CertificateProblem problem, X509* certificate, int depth) {
  const X509_NAME* issuer = X509_get_issuer_name(certificate);
  const X509_NAME* subject = X509_get_subject_name(certificate);
  return RejectedCertificate{.problem = problem,
                             .depth = depth,
                             .subject_common_name = name_entry(subject, NID_commonName),
                             .subject_organisation = name_entry(subject, NID_organizationName),
                             .issuer_common_name = name_entry(issuer, NID_commonName),
                             .issuer_organisation = name_entry(issuer, NID_organizationName),
                             .not_before = seconds_since_epoch(X509_get0_notBefore(certificate)),
                             .not_after = seconds_since_epoch(X509_get0_notAfter(certificate))};
}

extern "C" int note_verification(int preverify_ok, X509_STORE_CTX* store) {
  // Only a refusal, or the peer's own certificate once all above it
  // verified, says anything worth the work.
  if (preverify_ok == 1 && X509_STORE_CTX_get_error_depth(store) != 0) return preverify_ok;
  auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* watch =
      ssl ? static_cast<CertificateWatch*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), watch_index())) : nullptr;
  X509* certificate = X509_STORE_CTX_get_current_cert(store);
  if (!watch || !certificate) return preverify_ok;
  // Inside OpenSSL nothing may throw; without memory, the sentence is lost
  // and the failure stands as it is.
  try {
    if (preverify_ok != 1) {
      // Checks after the peer's own certificate can still refuse the chain,
      // and then the names are not what failed.
      watch->chain_refused = true;
      watch->other_host.reset();
      const auto problem = certificate_problem(X509_STORE_CTX_get_error(store));
      if (problem && !watch->rejected) {
        watch->rejected = rejection(*problem, certificate, X509_STORE_CTX_get_error_depth(store));
      }
    } else if (!watch->chain_refused) {
      watch->other_host = for_another_host(certificate, watch->host);
    }
  } catch (...) {
    watch->rejected.reset();
    watch->other_host.reset();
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

void watch_certificate_verification(void* curl_tls_context, CertificateWatch* watch) {
  if (!curl_uses_openssl() || watch_index() < 0) return;
  auto* context = static_cast<SSL_CTX*>(curl_tls_context);
  // curl chose the mode before handing the context over and verifies with
  // OpenSSL's own rules; a callback of its own would be its business.
  if (SSL_CTX_get_verify_callback(context) != nullptr) return;
  if (SSL_CTX_set_ex_data(context, watch_index(), watch) != 1) return;
  SSL_CTX_set_verify(context, SSL_CTX_get_verify_mode(context), note_verification);
}

std::optional<CertificateForAnotherHost> certificate_for_another_host(std::string_view der, std::string_view host) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
  if (der.size() > static_cast<std::size_t>(std::numeric_limits<long>::max())) return std::nullopt;
  using Certificate = std::unique_ptr<X509, decltype([](X509* certificate) { X509_free(certificate); })>;
  const Certificate certificate(d2i_X509(nullptr, &bytes, static_cast<long>(der.size())));
  if (!certificate) return std::nullopt;
  return for_another_host(certificate.get(), host);
}

}  // namespace corvane
