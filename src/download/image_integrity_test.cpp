#include "download/image_integrity.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace corvane;

namespace {

// SHA-256 of "corvane image bytes".
constexpr const char* BYTES = "corvane image bytes";
const std::string BYTES_SHA256 = "23a79dfcc9d873fee4f5eebe55ed2a81ec71654471538cc07a9e6820104fbc43";

std::expected<void, std::string> check_in_pieces(const ListedIntegrity& listed, std::string_view bytes,
                                                 std::size_t piece) {
  ImageIntegrityCheck check(listed);
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    const auto part = bytes.substr(at, piece);
    if (auto added = check.add(std::span<const char>(part.data(), part.size())); !added) return added;
  }
  return check.finish();
}

TEST(ImageIntegrityCheck, ComparesCountAndDigestWithTheList) {
  const std::string digest = BYTES_SHA256;
  struct Case {
    std::string name;
    std::optional<std::uint64_t> size;
    std::string digest;  // empty when none is listed
    std::string bytes;
    std::string failure;  // empty when the bytes pass; "?" stands for any digest
  };
  const std::vector<Case> cases = {
      {"nothing listed", std::nullopt, "", BYTES, ""},
      {"nothing listed, empty body", std::nullopt, "", "", ""},
      {"size and digest match", 19, digest, BYTES, ""},
      {"size only, matching", 19, "", BYTES, ""},
      {"digest only, matching", std::nullopt, digest, BYTES, ""},
      {"cut short", 19, "", "corvane", "Integrity: received 7 bytes, the release lists 19"},
      {"empty body against a listed size", 1234567, "", "", "Integrity: received 0 bytes, the release lists 1,234,567"},
      {"one byte too many", 18, "", BYTES, "Integrity: received 19 bytes, the release lists 18"},
      {"other bytes, same length", 19, digest, "corvane image bytez", "?"},
  };
  for (const auto& c : cases) {
    for (std::size_t piece : {1u, 7u, 4096u}) {
      SCOPED_TRACE(c.name + ", pieces of " + std::to_string(piece));
      ListedIntegrity listed{c.size, std::nullopt};
      if (!c.digest.empty()) listed.sha256 = c.digest;
      const auto result = check_in_pieces(listed, c.bytes, piece);
      if (c.failure.empty()) {
        EXPECT_TRUE(result.has_value()) << result.error();
      } else if (c.failure == "?") {
        ASSERT_FALSE(result.has_value());
        // The actual digest is whatever the other bytes hash to; the shape
        // and the listed value are what matter.
        EXPECT_TRUE(result.error().starts_with("Integrity: SHA-256 is ")) << result.error();
        EXPECT_TRUE(result.error().ends_with(", the release lists " + digest)) << result.error();
      } else {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.failure);
      }
    }
  }
}

TEST(ImageIntegrityCheck, StopsAtTheFirstByteBeyondTheListedSize) {
  ImageIntegrityCheck check({4, std::nullopt});
  EXPECT_TRUE(check.add(std::span<const char>("abcd", 4)).has_value());
  const auto over = check.add(std::span<const char>("e", 1));
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), "Integrity: received 5 bytes, the release lists 4");
}

TEST(FormatByteCount, GroupsThousands) {
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {1234, "1,234"},
      {123456, "123,456"},
      {1234567, "1,234,567"},
      {18446744073709551615ull, "18,446,744,073,709,551,615"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(format_byte_count(bytes), text);
}

}  // namespace
