#include "files/progress_channel.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "base/posix_io.hpp"
#include "base/text.hpp"

namespace corvane {
namespace {

// Whatever is at the name is never written into or read as found, not even
// an earlier run's file: it goes, and the file is made anew. The exclusive
// create fails on anything that still stands there (a link, a folder), and
// the writes are then skipped.
ProgressChannel::OpenFile create_channel_file(int folder, std::string_view name) {
  const std::string owned(name);
  (void)::unlinkat(folder, owned.c_str(), 0);
  auto created = open_at_retrying(folder, owned.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
  if (!created) return {};
  return {std::move(*created)};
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

void write_kept_open(ProgressChannel::OpenFile& file, int folder, std::string_view name, std::string_view text) {
  if (!file.fd.valid()) file = create_channel_file(folder, name);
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

ChannelPaths channel_paths(std::string_view folder) {
  return {.progress = join_path(folder, PROGRESS_FILE), .detail = join_path(folder, DETAIL_FILE)};
}

void ProgressChannel::write_progress(std::string_view record) {
  write_kept_open(progress_, folder_, PROGRESS_FILE, record);
}

void ProgressChannel::write_detail(std::string_view text) { write_kept_open(detail_, folder_, DETAIL_FILE, text); }

void ProgressChannel::remove() {
  progress_ = {};
  detail_ = {};
  (void)::unlinkat(folder_, std::string(PROGRESS_FILE).c_str(), 0);
  (void)::unlinkat(folder_, std::string(DETAIL_FILE).c_str(), 0);
}

}  // namespace corvane
