#include "download/image_integrity.hpp"

#include <array>

namespace corvane {
namespace {

std::string hex_of(std::span<const unsigned char> bytes) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) {
    hex.push_back(DIGITS[byte >> 4]);
    hex.push_back(DIGITS[byte & 0x0F]);
  }
  return hex;
}

std::string size_mismatch(std::uint64_t received, std::uint64_t listed) {
  return "Integrity: received " + format_byte_count(received) + " bytes, the release lists " +
         format_byte_count(listed);
}

}  // namespace

std::string format_byte_count(std::uint64_t bytes) {
  std::string digits = std::to_string(bytes);
  std::string grouped;
  grouped.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped.push_back(',');
    grouped.push_back(digits[i]);
  }
  return grouped;
}

ImageIntegrityCheck::ImageIntegrityCheck(const ListedIntegrity& listed) : listed_(listed) {
  if (!listed_.sha256) return;
  digest_.reset(EVP_MD_CTX_new());
  // A digest that cannot be computed must not pass for a match: finish()
  // reports it instead.
  digest_failed_ = !digest_ || EVP_DigestInit_ex(digest_.get(), EVP_sha256(), nullptr) != 1;
}

std::expected<void, std::string> ImageIntegrityCheck::add(std::span<const char> bytes) {
  received_ += bytes.size();
  if (listed_.size && received_ > *listed_.size) return std::unexpected(size_mismatch(received_, *listed_.size));
  if (digest_ && !digest_failed_ && !bytes.empty()) {
    digest_failed_ = EVP_DigestUpdate(digest_.get(), bytes.data(), bytes.size()) != 1;
  }
  return {};
}

std::expected<void, std::string> ImageIntegrityCheck::finish() {
  if (listed_.size && received_ != *listed_.size) return std::unexpected(size_mismatch(received_, *listed_.size));
  if (!listed_.sha256) return {};
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (digest_failed_ || EVP_DigestFinal_ex(digest_.get(), digest.data(), &length) != 1) {
    return std::unexpected(std::string("Integrity: the SHA-256 of the image could not be computed"));
  }
  const std::string actual = hex_of(std::span<const unsigned char>(digest.data(), length));
  if (actual != *listed_.sha256) {
    return std::unexpected("Integrity: SHA-256 is " + actual + ", the release lists " + *listed_.sha256);
  }
  return {};
}

}  // namespace corvane
