// A peer's certificate is outside text from the first byte: whatever its
// alternative and common names hold, what the installer keeps of them stays
// within its bound, and the sentence that quotes them stays short and inert.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "http/hop/http_certificate.hpp"
#include "messages/obstacle_sentence.hpp"

namespace {

void require(bool holds) {
  if (!holds) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the host asked for: a name, an address, an IPv6
  // address in brackets; the rest is the certificate, in DER.
  static constexpr std::string_view HOSTS[] = {"releases.corvane.test", "127.0.0.1", "[::1]"};
  const std::string_view host = HOSTS[data[0] % 3];
  const std::string_view der(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto found = corvane::certificate_for_another_host(der, host);
  if (!found) return 0;
  require(found->host == host);
  require(found->names.size() <= corvane::CERTIFICATE_NAMES_KEPT);
  require(found->name_count >= found->names.size());
  require(found->names.size() == found->name_count || found->names.size() == corvane::CERTIFICATE_NAMES_KEPT);

  const std::string sentence = corvane::obstacle_sentence(corvane::Obstacle{*found}, 0);
  // Three names and the host, each at most 100 characters of up to four
  // bytes, around fixed words.
  require(sentence.size() < 2000);
  for (const char c : sentence) {
    const auto byte = static_cast<unsigned char>(c);
    require(byte >= 0x20 && byte != 0x7f);
  }
  return 0;
}
