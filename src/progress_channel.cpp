#include "progress_channel.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "posix_io.hpp"

namespace corvane {
namespace {

ProgressChannel::OpenFile open_own_channel_file(std::string_view path) {
  const std::string owned(path);
  auto opened = open_retrying(owned.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0666);
  if (!opened) return {};
  ProgressChannel::OpenFile file{std::move(*opened)};
  struct stat info {};
  if (::fstat(file.fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
      info.st_nlink != 1) {
    return {};
  }
  file.length = static_cast<std::size_t>(info.st_size);
  return file;
}

// Writes the new text over the old and only then cuts off what is left of a
// longer old text: the reader never meets an empty file, and the common case,
// a record at least as long as the last, costs a single write.
void replace_content(ProgressChannel::OpenFile& file, std::string_view text) {
  if (!file.fd.valid()) return;
  if (!write_all_at(file.fd.get(), text, 0)) {
    // Some of the text may be in the file now: the next write must cut it.
    file.length = std::max(file.length, text.size());
    return;
  }
  if (file.length > text.size() && ::ftruncate(file.fd.get(), static_cast<off_t>(text.size())) != 0) return;
  file.length = text.size();
}

void write_kept_open(ProgressChannel::OpenFile& file, std::string_view path, std::string_view text) {
  if (!file.fd.valid()) file = open_own_channel_file(path);
  replace_content(file, text);
}

}  // namespace

std::string percent_record(std::uint32_t percent) { return std::to_string(percent); }

std::string failure_record(std::string_view message) {
  std::string record;
  record.reserve(FAILURE_RECORD_PREFIX.size() + message.size());
  record.append(FAILURE_RECORD_PREFIX).append(message);
  return record;
}

void ProgressChannel::write_progress(std::string_view record) { write_kept_open(progress_, PROGRESS_FILE, record); }

void ProgressChannel::write_detail(std::string_view text) { write_kept_open(detail_, DETAIL_FILE, text); }

void write_channel_file(std::string_view path, std::string_view text) {
  auto file = open_own_channel_file(path);
  replace_content(file, text);
}

void remove_channel_files() {
  ::unlink(std::string(PROGRESS_FILE).c_str());
  ::unlink(std::string(DETAIL_FILE).c_str());
}

}  // namespace corvane
