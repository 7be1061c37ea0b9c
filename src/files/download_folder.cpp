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
#include "files/folder_walk.hpp"

namespace corvane {
namespace {

// What to do with a folder of ours that others may write in.
enum class LooseFolder { make_private, refuse };

std::expected<UniqueFd, std::string> open_own_folder(const std::string& path, std::string_view what,
                                                     MissingFolder missing, LooseFolder loose) {
  const std::string shown = std::string(what) + " " + utf8_lossy(path);
  auto folder = walk_to_folder(path, shown, missing);
  if (!folder) return std::unexpected(folder.error());
  // Judged on what was opened, so a swap after the walk changes nothing.
  struct stat info{};
  if (::fstat(folder->get(), &info) != 0) return std::unexpected("Create file: " + system_error_text(errno));
  if (info.st_uid != ::geteuid()) return std::unexpected("Create file: " + shown + " belongs to another user");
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
  auto opened = open_own_folder(folder.path, "the download folder", MissingFolder::create, LooseFolder::make_private);
  if (!opened) return std::unexpected(opened.error());
  folder.fd = std::move(*opened);
  return folder;
}

std::expected<DownloadFolder, std::string> open_given_folder(const std::string& path) {
  auto opened = open_own_folder(path, "the folder", MissingFolder::fail, LooseFolder::refuse);
  if (!opened) return std::unexpected(opened.error());
  return DownloadFolder{.path = path, .fd = std::move(*opened)};
}

}  // namespace corvane
