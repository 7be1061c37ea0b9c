#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvane {

/// Body bytes held for the reader before the transfer pauses: one full read.
inline constexpr std::size_t PENDING_BODY_LIMIT = std::size_t{64} * 1024;

/// Where a hop's body bytes wait between the network and the reader. Bytes
/// go straight into the buffer of the read that is waiting for them; only
/// what does not fit waits here for the next read, and no more than
/// PENDING_BODY_LIMIT of it, after which the transfer must pause.
class BodyBuffer {
 public:
  /// A read waits with this buffer; `buffer` must stay live until returned().
  void lend(std::span<char> buffer);
  /// The waiting read is over: how much went straight into its buffer.
  std::size_t returned();
  /// Bytes already in the waiting read's buffer.
  std::size_t filled() const { return filled_; }

  /// Takes bytes from the network: how many were taken (all of them), or
  /// nothing when they would overflow the held bytes and the transfer must
  /// pause; the same bytes then come again after the resume.
  std::optional<std::size_t> take(std::string_view data);
  /// Whether the transfer was paused for the reader; asking clears it, so
  /// the caller resumes exactly once.
  bool resume_due();

  /// Held bytes not yet read.
  std::size_t unread() const { return pending_.size() - offset_; }
  /// Moves held bytes into `buffer`: how many.
  std::size_t read_held(std::span<char> buffer);

 private:
  std::span<char> reader_buffer_;
  std::size_t filled_ = 0;
  std::string pending_;
  std::size_t offset_ = 0;
  bool paused_ = false;
};

}  // namespace corvane
