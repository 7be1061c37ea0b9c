#include "http/hop/gzip_decoder.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <expected>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

using namespace corvane;

namespace {

std::string gzip(const std::string& data) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (status != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
  return out;
}

// Text with both repeats and variety, so the compressed form holds literals
// and back-references alike.
std::string sample_payload() {
  std::string text;
  std::uint32_t state = 12345;
  for (int i = 0; i < 3000; ++i) {
    state = state * 1103515245u + 12345u;
    text += "line " + std::to_string(i) + " value " + std::to_string(state >> 16) + "\n";
  }
  return text;
}

// Feeds `compressed` in pieces of `chunk` bytes and pulls everything out
// through an output buffer of `out_size` bytes.
std::expected<std::string, std::string> decode_all(GzipDecoder& decoder, std::string_view compressed, std::size_t chunk,
                                                   std::size_t out_size) {
  std::string decoded;
  std::vector<char> out(out_size);
  for (std::size_t at = 0; at < compressed.size(); at += chunk) {
    const auto piece = compressed.substr(at, chunk);
    decoder.feed(std::span<const char>(piece.data(), piece.size()));
    for (;;) {
      auto produced = decoder.decode(out);
      if (!produced) return std::unexpected(produced.error());
      if (*produced == 0) break;
      decoded.append(out.data(), *produced);
    }
  }
  return decoded;
}

TEST(GzipDecoder, DecodesAWholeMember) {
  const std::string payload = sample_payload();
  GzipDecoder decoder;
  const auto decoded = decode_all(decoder, gzip(payload), SIZE_MAX, 65536);
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_EQ(*decoded, payload);
  EXPECT_TRUE(decoder.at_member_boundary());
}

TEST(GzipDecoder, OutputDoesNotDependOnHowInputOrOutputIsSplit) {
  const std::string payload = sample_payload();
  const std::string compressed = gzip(payload);
  for (std::size_t chunk = 1; chunk <= 7; ++chunk) {
    for (std::size_t out_size : {std::size_t{1}, std::size_t{4096}}) {
      SCOPED_TRACE("chunk " + std::to_string(chunk) + ", output buffer " + std::to_string(out_size));
      GzipDecoder decoder;
      const auto decoded = decode_all(decoder, compressed, chunk, out_size);
      ASSERT_TRUE(decoded.has_value()) << decoded.error();
      EXPECT_TRUE(*decoded == payload) << "decoded " << decoded->size() << " of " << payload.size() << " bytes";
      EXPECT_TRUE(decoder.at_member_boundary());
    }
  }
}

TEST(GzipDecoder, ConcatenatedMembersDecodeAsOneStream) {
  const std::string first = "first member\n";
  const std::string second = sample_payload();
  // An empty member in between must neither end the stream nor add bytes.
  const std::string compressed = gzip(first) + gzip("") + gzip(second);
  for (std::size_t chunk : {std::size_t{1}, std::size_t{5}, compressed.size()}) {
    SCOPED_TRACE("chunk " + std::to_string(chunk));
    GzipDecoder decoder;
    const auto decoded = decode_all(decoder, compressed, chunk, 7);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_TRUE(*decoded == first + second) << "decoded " << decoded->size() << " bytes";
    EXPECT_TRUE(decoder.at_member_boundary());
  }
}

TEST(GzipDecoder, CutOffStreamIsNeverAtAMemberBoundary) {
  const std::string compressed = gzip(sample_payload());
  const std::size_t size = compressed.size();
  // Inside the header, the compressed data, and the eight-byte trailer.
  for (std::size_t cut : {std::size_t{1}, std::size_t{9}, std::size_t{10}, size / 2, size - 8, size - 4, size - 1}) {
    SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(size));
    GzipDecoder decoder;
    const auto decoded = decode_all(decoder, std::string_view(compressed).substr(0, cut), 3, 1024);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_FALSE(decoder.at_member_boundary());
  }

  // A whole member followed by the start of another is cut off as well.
  GzipDecoder decoder;
  const std::string two = compressed + compressed.substr(0, 12);
  ASSERT_TRUE(decode_all(decoder, two, 64, 1024).has_value());
  EXPECT_FALSE(decoder.at_member_boundary());
}

TEST(GzipDecoder, CorruptDataFails) {
  const std::string good = gzip(sample_payload());
  struct Case {
    const char* what;
    std::size_t offset;
  };
  const std::vector<Case> cases = {
      {"magic number", 1},           {"compression method", 2},   {"compressed data", 20},
      {"checksum", good.size() - 8}, {"length", good.size() - 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bad = good;
    bad[c.offset] = static_cast<char>(bad[c.offset] ^ 0x5A);
    GzipDecoder decoder;
    const auto decoded = decode_all(decoder, bad, 4096, 4096);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_TRUE(decoded.error().starts_with("invalid gzip data")) << decoded.error();
  }
}

}  // namespace

namespace {

TEST(GzipDecoder, ReleasesOutputHeldInsideZlibOnceItsInputIsUsedUp) {
  // A member cut inside a back-reference, found by the fuzzer: fed three bytes
  // at a time through a five-byte buffer, zlib has used up every input byte
  // while 18 decoded bytes are ready; all of them must come out before the
  // decoder asks for more input.
  const unsigned char cut_member[] = {0x1f, 0x8b, 0x08, 0x00, 0x00, 0xc7, 0x00, 0x80, 0x00, 0x00, 0x8a, 0xc7, 0x00};
  GzipDecoder decoder;
  std::size_t decoded = 0;
  std::vector<char> out(5);
  for (std::size_t at = 0; at < sizeof cut_member; at += 3) {
    const std::size_t piece = std::min<std::size_t>(3, sizeof cut_member - at);
    decoder.feed(std::span<const char>(reinterpret_cast<const char*>(cut_member) + at, piece));
    for (;;) {
      auto produced = decoder.decode(out);
      ASSERT_TRUE(produced) << produced.error();
      if (*produced == 0) break;
      decoded += *produced;
    }
  }
  EXPECT_EQ(decoded, 18u);
  EXPECT_FALSE(decoder.at_member_boundary()) << "the member is cut short";
}

}  // namespace
