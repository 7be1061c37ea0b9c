#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include "release/release_types.hpp"

namespace corvane {

/// Checks the bytes of a download, as they arrive, against what the release
/// list says of the image. The digest is the service's own record of the
/// upload: a match proves the bytes are the ones it stored, not who made them.
class ImageIntegrityCheck {
 public:
  /// With nothing listed, every check passes and no hashing is done.
  explicit ImageIntegrityCheck(const ListedIntegrity& listed);

  /// Counts and hashes the next bytes. Fails with "Integrity: received N
  /// bytes, the release lists M" as soon as more arrive than listed, so a
  /// body that runs long is stopped there and its excess never written.
  std::expected<void, std::string> add(std::span<const char> bytes);

  /// After the last byte: fails with "Integrity: received N bytes, the
  /// release lists M" or "Integrity: SHA-256 is H, the release lists L".
  std::expected<void, std::string> finish();

 private:
  struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };

  ListedIntegrity listed_;
  std::uint64_t received_ = 0;
  std::unique_ptr<EVP_MD_CTX, DigestContextFree> digest_;
  bool digest_failed_ = false;
};

/// A byte count with thousands separators, "1,234,567", as failure texts
/// show sizes exactly.
std::string format_byte_count(std::uint64_t bytes);

}  // namespace corvane
