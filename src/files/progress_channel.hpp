#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/unique_fd.hpp"
#include "files/download_folder.hpp"

namespace corvane {

/// The two files in the download folder through which the progress window
/// follows the download.
inline constexpr std::string_view PROGRESS_FILE = "corvane_installer_progress";
inline constexpr std::string_view DETAIL_FILE = "corvane_installer_substatus";

/// Records of PROGRESS_FILE. Besides these it holds the percent, in decimal
/// without sign or leading zeros. The window's script tests for the same
/// words, so they are spelled only here.
inline constexpr std::string_view DONE_RECORD = "DONE";
inline constexpr std::string_view FAILURE_RECORD_PREFIX = "ERROR:";

/// The record of a percent complete.
std::string percent_record(std::uint32_t percent);

/// The record of a failed download; the window shows the first line of
/// `message`.
std::string failure_record(std::string_view message);

/// Where the channel's files are when it lives in `folder`, as the window's
/// script must name them.
struct ChannelPaths {
  std::string progress;
  std::string detail;
};
ChannelPaths channel_paths(std::string_view folder);

/// Writer of the progress channel in the download folder. Each write
/// replaces a file's whole content; a failed write is dropped, because
/// progress is a courtesy.
///
/// Each file is created anew at its first write, after whatever stood at
/// its name is removed, so nothing found in the folder is written through
/// or shown; when the create fails, the writes are skipped.
///
/// A channel keeps its files open between writes, so the per-chunk updates of
/// a download usually cost one small system call per file.
class ProgressChannel {
 public:
  /// The channel in `folder`, whose descriptor must stay open while the
  /// channel is in use.
  explicit ProgressChannel(const DownloadFolder& folder) : folder_(folder.fd.get()) {}

  void write_progress(std::string_view record);
  void write_detail(std::string_view text);

  /// Closes and deletes both files; failures are ignored.
  void remove();

  /// One of the channel's files, open, with the length of its content.
  struct OpenFile {
    UniqueFd fd;
    std::size_t length = 0;
  };

 private:
  int folder_;
  OpenFile progress_;
  OpenFile detail_;
};

}  // namespace corvane
