#include "files/run_lock.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "base/posix_io.hpp"
#include "base/text.hpp"

namespace corvane {
namespace {

// A lock file we may keep: ours, and known by no other name, since anyone
// could once have linked a file of ours in here under that name.
bool our_own(const struct stat& info) { return info.st_uid == ::geteuid() && info.st_nlink == 1; }

// Puts a lock file of our own, already locked, in place of one that is not.
// Only the run that holds the old file's lock gets here, so no other run
// can be doing the same: a run that opened the old file finds it held, and
// one that opens the name after the rename finds the new one held. Best
// effort: if the new file cannot be put there, the old one still locks.
void replace_foreign_lock(const DownloadFolder& folder, const std::string& name, UniqueFd& held) {
  const std::string fresh = name + ".new";
  // Left by a run that ended between the two steps below.
  (void)::unlinkat(folder.fd.get(), fresh.c_str(), 0);
  auto file = open_at_retrying(folder.fd.get(), fresh.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (!file) return;
  if (!try_lock_exclusive(file->get()) ||
      ::renameat(folder.fd.get(), fresh.c_str(), folder.fd.get(), name.c_str()) != 0) {
    (void)::unlinkat(folder.fd.get(), fresh.c_str(), 0);
    return;
  }
  held = std::move(*file);
}

std::vector<std::string> names_in(int folder) {
  const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return {};
  DIR* listing = ::fdopendir(listed);
  if (listing == nullptr) {
    (void)::close(listed);
    return {};
  }
  const std::unique_ptr<DIR, int (*)(DIR*)> closing(listing, &::closedir);
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  return names;
}

}  // namespace

// Opened for reading only: the file is never written, and a FIFO planted at
// its name opens at once instead of waiting for a writer, then fails the
// check below.
std::expected<RunLock, RunLockFailure> lock_run(const DownloadFolder& folder) {
  const std::string name(RUN_LOCK_FILE);
  auto file = open_at_retrying(folder.fd.get(), name.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (!file) return std::unexpected(RunLockFailure{.text = "Create file: " + system_error_text(file.error())});
  struct stat info{};
  if (::fstat(file->get(), &info) != 0) {
    return std::unexpected(RunLockFailure{.text = "Create file: " + system_error_text(errno)});
  }
  const std::string shown = "the lock file " + utf8_lossy(join_path(folder.path, name));
  if (!S_ISREG(info.st_mode)) {
    return std::unexpected(RunLockFailure{.text = "Create file: " + shown + " is not a regular file"});
  }
  if (auto locked = try_lock_exclusive(file->get()); !locked) {
    // Every run of ours replaces such a file as soon as it holds it, so
    // whoever holds one is not a run of ours.
    if (locked.error() == EWOULDBLOCK && !our_own(info)) {
      return std::unexpected(RunLockFailure{.text = "Create file: " + shown + " belongs to another user and is held"});
    }
    if (locked.error() == EWOULDBLOCK) return std::unexpected(RunLockFailure{.held_elsewhere = true});
    return std::unexpected(RunLockFailure{.text = "Create file: " + system_error_text(locked.error())});
  }
  if (!our_own(info)) replace_foreign_lock(folder, name, *file);
  return RunLock(std::move(*file));
}

void remove_foreign_entries(const DownloadFolder& folder, const RunLock& held) {
  (void)held;
  for (const auto& name : names_in(folder.fd.get())) {
    if (name == RUN_LOCK_FILE) continue;
    struct stat info{};
    if (::fstatat(folder.fd.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (info.st_uid == ::geteuid()) continue;
    // A folder goes only when empty: what another user keeps inside one of
    // theirs may be beyond our reach, and we never use a name inside it.
    (void)::unlinkat(folder.fd.get(), name.c_str(), S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0);
  }
}

}  // namespace corvane
