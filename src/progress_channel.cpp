#include "progress_channel.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace corvane {
namespace {

UniqueFd open_own_channel_file(std::string_view path) {
  const std::string owned(path);
  int fd = -1;
  do {
    fd = ::open(owned.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  UniqueFd file(fd);
  if (!file.valid()) return file;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
      info.st_nlink != 1) {
    return UniqueFd();
  }
  return file;
}

void replace_content(const UniqueFd& file, std::string_view text) {
  if (!file.valid() || ::ftruncate(file.get(), 0) != 0) return;
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t written = ::pwrite(file.get(), text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    done += static_cast<std::size_t>(written);
  }
}

void write_kept_open(UniqueFd& file, std::string_view path, std::string_view text) {
  if (!file.valid()) file = open_own_channel_file(path);
  replace_content(file, text);
}

}  // namespace

void ProgressChannel::write_progress(std::string_view record) { write_kept_open(progress_, PROGRESS_FILE, record); }

void ProgressChannel::write_detail(std::string_view text) { write_kept_open(detail_, DETAIL_FILE, text); }

void write_channel_file(std::string_view path, std::string_view text) {
  replace_content(open_own_channel_file(path), text);
}

void remove_channel_files() {
  ::unlink(std::string(PROGRESS_FILE).c_str());
  ::unlink(std::string(DETAIL_FILE).c_str());
}

}  // namespace corvane
