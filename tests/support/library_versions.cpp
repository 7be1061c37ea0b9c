// Prints the libcurl (with the TLS library it was built with) and the OpenSSL
// that the built code loads, as they report themselves at run time, and the
// libcurl whose headers it was compiled against. Exits 1 when the two
// libcurls differ: the program would run against a library its tests never
// compiled for, which is what a leg built against a second libcurl beside
// the system's must never do unnoticed.
//
// Usage: corvane-library-versions
#include <curl/curl.h>
#include <openssl/crypto.h>

#include <iostream>

int main() {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  std::cout << "runtime: " << curl_version() << "\n"
            << "runtime OpenSSL: " << OpenSSL_version(OPENSSL_VERSION) << "\n"
            << "built against: libcurl/" << LIBCURL_VERSION << " " << OPENSSL_VERSION_TEXT << "\n";
  if (!info || info->version_num != LIBCURL_VERSION_NUM) {
    std::cerr << "corvane-library-versions: runs against libcurl " << (info ? info->version : "(unknown)")
              << " but was built against " << LIBCURL_VERSION << "\n";
    return 1;
  }
  return 0;
}
