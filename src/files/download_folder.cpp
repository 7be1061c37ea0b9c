#include "files/download_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "base/posix_io.hpp"
#include "base/text.hpp"

namespace corvane {
namespace {

// Missing folders are made for us alone, whatever the umask says: ours
// must be, and one above it that a loose umask left open to the group would
// only be refused next (check_folders_above).
void create_folders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    ::mkdir(path.substr(0, slash).c_str(), 0700);
  }
  ::mkdir(path.c_str(), 0700);
}

// What to do with a folder of ours that others may write in.
enum class LooseFolder { make_private, refuse };

// The folder's path goes to the tools and the window, which look it up anew
// each time. Whoever may rename entries in a folder above it could move ours
// aside and put theirs, with their own image, in its place meanwhile. That
// is anyone who may write in that folder, unless it is sticky, where only an
// entry's owner and the folder's own may; and its owner, who may always give
// themselves the right. So every folder above must be ours or root's (root
// may do anything anyway) and, unless sticky, writable by nobody else. They
// are judged where the open folder really is, through "..", whatever links
// its path went through.
std::expected<void, std::string> check_folders_above(int folder, const std::string& shown) {
  struct stat below{};
  if (::fstat(folder, &below) != 0) return std::unexpected("Create file: " + system_error_text(errno));
  std::string up = "..";
  for (int level = 1;; ++level, up += "/..") {
    struct stat above{};
    if (::fstatat(folder, up.c_str(), &above, 0) != 0) {
      return std::unexpected("Create file: the folders above " + shown + " cannot be examined (" +
                             system_error_text(errno) + ")");
    }
    // The root is its own parent.
    if (above.st_dev == below.st_dev && above.st_ino == below.st_ino) return {};
    const std::string where =
        level == 1 ? std::string("the folder above it") : "the folder " + std::to_string(level) + " levels above it";
    const std::string swappable = "Create file: " + shown + " could be swapped by another user: " + where;
    if (above.st_uid != ::geteuid() && above.st_uid != 0)
      return std::unexpected(swappable + " belongs to another user");
    if ((above.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (above.st_mode & S_ISVTX) == 0) {
      return std::unexpected(swappable + " is writable by others and not sticky");
    }
    below = above;
  }
}

std::expected<UniqueFd, std::string> open_own_folder(const std::string& path, std::string_view what,
                                                     LooseFolder loose) {
  const std::string shown = std::string(what) + " " + utf8_lossy(path);
  struct stat info{};
  if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    return std::unexpected("Create file: " + shown + " is a symbolic link");
  }
  auto folder = open_retrying(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (!folder) return std::unexpected("Create file: " + system_error_text(folder.error()));
  // Judged on what was opened, so a swap after the lstat above changes nothing.
  if (::fstat(folder->get(), &info) != 0) return std::unexpected("Create file: " + system_error_text(errno));
  if (info.st_uid != ::geteuid()) return std::unexpected("Create file: " + shown + " belongs to another user");
  if (auto above = check_folders_above(folder->get(), shown); !above) return std::unexpected(above.error());
  // Ours and a real folder, but left open to others (by a loose umask, or by
  // hand): made ours alone before anything is written in it. The mode is
  // changed through the descriptor just judged, so a rename meanwhile cannot
  // turn the change onto another folder.
  const bool loose_mode = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  if (loose_mode && loose == LooseFolder::refuse) {
    return std::unexpected("Create file: " + shown + " is writable by others");
  }
  if (loose_mode && ::fchmod(folder->get(), 0700) != 0) {
    return std::unexpected("Create file: " + shown + " is writable by others and could not be made private (" +
                           system_error_text(errno) + ")");
  }
  return std::move(*folder);
}

}  // namespace

std::string user_temporary_directory() {
  if (const char* tmpdir = std::getenv("TMPDIR")) return tmpdir;
#if defined(__APPLE__)
  std::vector<char> buffer(1024);
  std::size_t length = ::confstr(_CS_DARWIN_USER_TEMP_DIR, buffer.data(), buffer.size());
  if (length > buffer.size()) {
    buffer.resize(length);
    length = ::confstr(_CS_DARWIN_USER_TEMP_DIR, buffer.data(), buffer.size());
  }
  if (length > 0) return std::string(buffer.data());
#endif
  return "/tmp";
}

// The folder's path reaches the platform tools as their last argument and the
// window's shell commands as an operand; a relative TMPDIR such as "-x" would
// make it an option there. "./" names the same folder, and the console shows
// the path the tools get.
std::string download_folder() {
  std::string folder = join_path(user_temporary_directory(), "corvane-installer");
  if (folder.starts_with('-')) folder.insert(0, "./");
  return folder;
}

std::expected<DownloadFolder, std::string> open_download_folder() {
  DownloadFolder folder{.path = download_folder()};
  create_folders(folder.path);
  auto opened = open_own_folder(folder.path, "the download folder", LooseFolder::make_private);
  if (!opened) return std::unexpected(opened.error());
  folder.fd = std::move(*opened);
  return folder;
}

std::expected<DownloadFolder, std::string> open_given_folder(const std::string& path) {
  auto opened = open_own_folder(path, "the folder", LooseFolder::refuse);
  if (!opened) return std::unexpected(opened.error());
  return DownloadFolder{.path = path, .fd = std::move(*opened)};
}

}  // namespace corvane
