#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "base/unique_fd.hpp"
#include "files/download_folder.hpp"

namespace corvane {

/// The lock file in the download folder.
inline constexpr std::string_view RUN_LOCK_FILE = "corvane_installer.lock";

/// The claim of one run on the download folder: while it lives, no other run
/// of the same user gets one. It is an advisory lock on an open file, so the
/// system releases it however the process ends, a crash included.
class RunLock {
 public:
  explicit RunLock(UniqueFd file) : file_(std::move(file)) {}

 private:
  UniqueFd file_;
};

/// Why a run did not get the lock.
struct RunLockFailure {
  /// Another run holds it; otherwise the lock could not be taken at all.
  bool held_elsewhere = false;
  /// "Create file: ..." when it could not be taken at all.
  std::string text;
};

/// Takes the run lock in `folder` without waiting.
std::expected<RunLock, RunLockFailure> lock_run(const DownloadFolder& folder);

}  // namespace corvane
