#pragma once

#include <string_view>

#include "download/download_stream.hpp"
#include "files/progress_channel.hpp"

namespace corvane {

/// Where a download's progress shows: the live line on standard error and,
/// in the run, the window's channel. The line is started and ended here, so
/// whoever shows a download never leaves it half a line.
class DownloadProgressDisplay {
 public:
  /// `channel`, when given, must outlive the display; without one only the
  /// console hears.
  explicit DownloadProgressDisplay(ProgressChannel* channel = nullptr) : channel_(channel) {}

  /// After every read: the percent and the detail on the channel, the detail
  /// on the live line. The display must outlive the sink.
  DownloadProgressSink sink();

  /// Whether the live line has been written to at all.
  bool line_started() const { return line_started_; }

  /// Ends the live line, so what follows starts a line of its own.
  void end_line() const;

  /// Ends the live line with `line` on one of its own after it.
  void end_line_with(std::string_view line) const;

 private:
  ProgressChannel* channel_;
  bool line_started_ = false;
};

}  // namespace corvane
