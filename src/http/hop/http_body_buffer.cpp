#include "http/hop/http_body_buffer.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace corvane {

void BodyBuffer::lend(std::span<char> buffer) {
  reader_buffer_ = buffer;
  filled_ = 0;
}

std::size_t BodyBuffer::returned() {
  reader_buffer_ = {};
  return std::exchange(filled_, 0);
}

std::optional<std::size_t> BodyBuffer::take(std::string_view data) {
  std::string_view rest = data;
  if (unread() == 0) {
    const std::size_t fits = std::min(rest.size(), reader_buffer_.size() - filled_);
    if (fits > 0) {
      std::memcpy(reader_buffer_.data() + filled_, rest.data(), fits);
      filled_ += fits;
      rest.remove_prefix(fits);
    }
    pending_.clear();
    offset_ = 0;
  } else if (unread() + rest.size() > PENDING_BODY_LIMIT) {
    paused_ = true;
    return std::nullopt;
  }
  pending_.append(rest);
  return data.size();
}

bool BodyBuffer::resume_due() { return std::exchange(paused_, false); }

std::size_t BodyBuffer::read_held(std::span<char> buffer) {
  const std::size_t n = std::min(unread(), buffer.size());
  std::memcpy(buffer.data(), pending_.data() + offset_, n);
  offset_ += n;
  return n;
}

}  // namespace corvane
