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

/// Takes the run lock in `folder` without waiting. A lock file that is not
/// our own (another user's, planted while the folder was open to others) is
/// replaced by a new one once its lock is held; one that someone else holds
/// fails with "Create file: the lock file ... belongs to another user and is
/// held".
std::expected<RunLock, RunLockFailure> lock_run(const DownloadFolder& folder);

/// Removes what belongs to other users from `folder`, as far as it can: a
/// folder of ours that was open to others may hold their files under any
/// name. Takes the lock as proof that no other run of ours is using the
/// folder meanwhile. Our own entries stay (an earlier run's image); the
/// files a run uses are created anew anyway. Best effort: an entry that
/// cannot be removed stays, untrusted and unused.
void remove_foreign_entries(const DownloadFolder& folder, const RunLock& held);

}  // namespace corvane
