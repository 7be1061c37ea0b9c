#pragma once

#include <sys/types.h>

#include <expected>
#include <string>
#include <string_view>

#include "base/unique_fd.hpp"

namespace corvane {

/// The system's own wording for an errno value, as the user sees it.
std::string system_error_text(int error);

/// open(2) with an interrupted call retried. The descriptor is always closed
/// on exec; on failure the errno is returned so callers can tell kinds apart.
std::expected<UniqueFd, int> open_retrying(const char* path, int flags, mode_t mode = 0);

/// openat(2) like open_retrying, relative to the folder `directory`.
std::expected<UniqueFd, int> open_at_retrying(int directory, const char* name, int flags, mode_t mode = 0);

/// flock(2) for an exclusive lock without waiting, an interrupted call
/// retried. Fails with the errno: EWOULDBLOCK when another open file holds
/// the lock.
std::expected<void, int> try_lock_exclusive(int fd);

/// What write_all fails with when a write accepted no bytes at all: no errno
/// describes that, and retrying would never finish.
inline constexpr int WRITE_ACCEPTED_NOTHING = 0;

/// Writes all of `data`, retrying interrupted writes. Fails with the errno,
/// or WRITE_ACCEPTED_NOTHING.
std::expected<void, int> write_all(int fd, std::string_view data);

/// Like write_all, but at `offset` in the file, whatever its file position.
std::expected<void, int> write_all_at(int fd, std::string_view data, off_t offset);

/// The text of a write_all failure.
std::string write_failure_text(int error);

}  // namespace corvane
