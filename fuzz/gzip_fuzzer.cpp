// Response bodies reach the decoder in whatever pieces the network delivers,
// and "at a member boundary" is what lets a download count as complete, so
// both the bytes and that verdict must not depend on how input is split.
//
// Input layout: six parameter bytes, then the payload.
//   [0] input chunk size 1..64     [1] output buffer size 1..32
//   [2] compression level and strategy
//   [3..4] cut point into the compressed stream
//   [5] odd: compress as two members, split where the rest of the byte says

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "http/hop/gzip_decoder.hpp"

namespace {

constexpr std::size_t PARAMETER_BYTES = 6;
// deflate never expands more than about 1032 to 1; a decoder producing more
// than this is looping rather than decoding.
constexpr std::size_t MAX_EXPANSION = 1040;

void require(bool holds) {
  if (!holds) __builtin_trap();
}

std::string gzip(std::string_view payload, int level, int strategy) {
  z_stream stream{};
  require(deflateInit2(&stream, level, Z_DEFLATED, 16 + MAX_WBITS, 8, strategy) == Z_OK);
  std::string compressed(deflateBound(&stream, static_cast<uLong>(payload.size())) + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(payload.data()));
  stream.avail_in = static_cast<uInt>(payload.size());
  stream.next_out = reinterpret_cast<Bytef*>(compressed.data());
  stream.avail_out = static_cast<uInt>(compressed.size());
  require(deflate(&stream, Z_FINISH) == Z_STREAM_END);
  compressed.resize(stream.total_out);
  deflateEnd(&stream);
  return compressed;
}

struct Decoded {
  bool failed = false;
  std::string output;
};

// Pulls output until the decoder asks for more input.
void drain(corvane::GzipDecoder& decoder, std::span<char> buffer, std::size_t limit, Decoded& decoded) {
  for (;;) {
    const auto produced = decoder.decode(buffer);
    if (!produced) {
      require(!produced.error().empty());
      decoded.failed = true;
      return;
    }
    if (*produced == 0) return;
    require(*produced <= buffer.size());
    decoded.output.append(buffer.data(), *produced);
    require(decoded.output.size() <= limit);
  }
}

Decoded decode_in_chunks(corvane::GzipDecoder& decoder, std::string_view stream, std::size_t chunk,
                         std::size_t out_size) {
  std::vector<char> buffer(out_size);
  const std::size_t limit = MAX_EXPANSION * stream.size() + 1024;
  Decoded decoded;
  for (std::size_t offset = 0; offset < stream.size() && !decoded.failed; offset += chunk) {
    const std::size_t length = std::min(chunk, stream.size() - offset);
    decoder.feed(std::span<const char>(stream.data() + offset, length));
    drain(decoder, buffer, limit, decoded);
  }
  return decoded;
}

// zlib's own reading of the whole stream at once, members back to back.
struct Reference {
  bool valid = true;
  bool complete = false;
  std::string output;
};

Reference reference_decode(std::string_view stream) {
  Reference reference;
  z_stream inflater{};
  require(inflateInit2(&inflater, 16 + MAX_WBITS) == Z_OK);
  const std::size_t limit = MAX_EXPANSION * stream.size() + 1024;
  std::size_t offset = 0;
  bool member_open = false;
  char buffer[4096];
  // An open member may still hold output after the last input byte went in.
  while (offset < stream.size() || member_open) {
    if (!member_open) {
      inflateReset(&inflater);
      member_open = true;
    }
    const std::size_t available = stream.size() - offset;
    inflater.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data() + offset));
    inflater.avail_in = static_cast<uInt>(available);
    inflater.next_out = reinterpret_cast<Bytef*>(buffer);
    inflater.avail_out = sizeof buffer;
    const int status = inflate(&inflater, Z_NO_FLUSH);
    offset += available - inflater.avail_in;
    reference.output.append(buffer, sizeof buffer - inflater.avail_out);
    require(reference.output.size() <= limit);
    if (status == Z_STREAM_END) {
      member_open = false;
    } else if (status == Z_BUF_ERROR) {
      break;
    } else if (status != Z_OK) {
      reference.valid = false;
      break;
    }
  }
  reference.complete = reference.valid && !member_open && offset == stream.size();
  inflateEnd(&inflater);
  return reference;
}

void check_round_trip(std::string_view payload, const std::uint8_t* parameters) {
  const std::size_t chunk = 1 + parameters[0] % 64;
  const std::size_t out_size = 1 + parameters[1] % 32;
  const int level = parameters[2] % 10;
  constexpr int STRATEGIES[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
  const int strategy = STRATEGIES[(parameters[2] / 10) % 5];
  const std::size_t cut_selector = static_cast<std::size_t>(parameters[3]) << 8 | parameters[4];

  std::string stream;
  std::size_t first_member_end = 0;  // a cut there is a legitimately whole stream
  if (parameters[5] % 2 == 1) {
    const std::size_t split = payload.size() * (parameters[5] / 2u) / 127u;
    stream = gzip(payload.substr(0, split), level, strategy);
    first_member_end = stream.size();
    stream += gzip(payload.substr(split), level, strategy);
  } else {
    stream = gzip(payload, level, strategy);
  }

  {
    corvane::GzipDecoder decoder;
    const Decoded decoded = decode_in_chunks(decoder, stream, chunk, out_size);
    require(!decoded.failed);
    require(decoded.output == payload);
    require(decoder.at_member_boundary());
  }

  // A gzip member is never shorter than its 18 bytes of header and trailer,
  // so there is always a non-empty proper prefix to cut at.
  const std::size_t cut = 1 + cut_selector % (stream.size() - 1);
  corvane::GzipDecoder decoder;
  const Decoded decoded = decode_in_chunks(decoder, std::string_view(stream).substr(0, cut), chunk, out_size);
  if (decoded.failed) return;
  require(payload.starts_with(decoded.output));
  if (cut != first_member_end) require(!decoder.at_member_boundary());
}

void check_untrusted_stream(std::string_view stream, std::size_t chunk, std::size_t out_size) {
  corvane::GzipDecoder decoder;
  const Decoded decoded = decode_in_chunks(decoder, stream, chunk, out_size);
  const Reference reference = reference_decode(stream);
  // However it is split, the decoder must agree with zlib reading the whole
  // stream at once on whether it is valid, complete, and what it holds.
  if (!reference.valid) {
    require(decoded.failed);
    return;
  }
  require(!decoded.failed);
  require(decoder.at_member_boundary() == reference.complete);
  // Also for a stream cut short: decode() answering 0 claims nothing more can
  // come out without more input, so nothing zlib could already emit may wait.
  require(decoded.output == reference.output);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (size < PARAMETER_BYTES) {
    check_untrusted_stream(input, 1, 1);
    return 0;
  }
  const std::string_view payload = input.substr(PARAMETER_BYTES);
  check_round_trip(payload, data);
  check_untrusted_stream(payload, 1 + data[0] % 64, 1 + data[1] % 32);
  return 0;
}
