#pragma once

#include <zlib.h>

#include <cstddef>
#include <expected>
#include <span>
#include <string>

namespace corvane {

/// Streaming gzip decoder for response bodies: input arrives in arbitrary
/// pieces, output is pulled into the caller's buffer. Concatenated members
/// decode as one stream.
class GzipDecoder {
 public:
  GzipDecoder();
  GzipDecoder(const GzipDecoder&) = delete;
  GzipDecoder& operator=(const GzipDecoder&) = delete;
  ~GzipDecoder();

  /// Hands over the next piece of compressed input; the decoder keeps a copy
  /// until it has been decoded.
  void feed(std::span<const char> compressed);

  /// True while fed input remains to be decoded.
  bool has_input() const;

  /// Decodes into `out`; 0 means more input is needed. Fails on corrupt data.
  std::expected<std::size_t, std::string> decode(std::span<char> out);

  /// True when the input so far ends exactly at the end of a member, so that
  /// the stream may end here; a cut-off stream is never complete.
  bool at_member_boundary() const;

 private:
  z_stream stream_{};
  std::string input_;
  std::size_t input_offset_ = 0;
  bool member_open_ = false;
};

}  // namespace corvane
