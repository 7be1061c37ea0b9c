#include "http/hop/gzip_decoder.hpp"

#include <limits>

namespace corvane {
namespace {

// 16 added to the window bits selects the gzip wrapper.
constexpr int GZIP_WINDOW_BITS = 16 + MAX_WBITS;

}  // namespace

GzipDecoder::GzipDecoder() { inflateInit2(&stream_, GZIP_WINDOW_BITS); }

GzipDecoder::~GzipDecoder() { inflateEnd(&stream_); }

void GzipDecoder::feed(std::span<const char> compressed) {
  if (input_offset_ == input_.size()) {
    input_.clear();
    input_offset_ = 0;
  }
  input_.append(compressed.data(), compressed.size());
}

bool GzipDecoder::has_input() const { return input_offset_ < input_.size(); }

bool GzipDecoder::at_member_boundary() const { return !member_open_ && !has_input(); }

std::expected<std::size_t, std::string> GzipDecoder::decode(std::span<char> out) {
  constexpr std::size_t UINT_LIMIT = std::numeric_limits<uInt>::max();
  std::size_t produced = 0;
  // An open member may hold decoded bytes inside zlib after its input ran
  // out (the output buffer was full); they come out before more is asked for.
  while (produced < out.size() && (has_input() || member_open_)) {
    if (!member_open_) {
      inflateReset(&stream_);
      member_open_ = true;
    }
    const std::size_t available = std::min(input_.size() - input_offset_, UINT_LIMIT);
    const std::size_t room = std::min(out.size() - produced, UINT_LIMIT);
    stream_.next_in = reinterpret_cast<Bytef*>(input_.data() + input_offset_);
    stream_.avail_in = static_cast<uInt>(available);
    stream_.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    stream_.avail_out = static_cast<uInt>(room);
    const int status = inflate(&stream_, Z_NO_FLUSH);
    input_offset_ += available - stream_.avail_in;
    produced += room - stream_.avail_out;
    if (status == Z_STREAM_END) {
      member_open_ = false;
    } else if (status == Z_BUF_ERROR) {
      break;  // needs more input
    } else if (status != Z_OK) {
      return std::unexpected(std::string("invalid gzip data: ") + (stream_.msg ? stream_.msg : "corrupt stream"));
    }
  }
  return produced;
}

}  // namespace corvane
