#include "download/progress_display.hpp"

#include <cstdint>
#include <string>

#include "base/console.hpp"
#include "download/progress_text.hpp"

namespace corvane {

DownloadProgressSink DownloadProgressDisplay::sink() {
  // The window reads the channel and the console shows the same line, so
  // both hear of every read.
  return {.on_progress = [this](std::uint64_t downloaded, std::uint64_t total) {
    const std::uint32_t percent = download_percent(downloaded, total);
    const std::string detail = progress_detail(downloaded, total, percent);
    if (channel_) {
      channel_->write_progress(percent_record(percent));
      channel_->write_detail(detail);
    }
    line_started_ = true;
    write_standard_error("\r  " + detail);
  }};
}

// Unlike the line's updates, its end is worth a wait: what comes after must
// not run on from the progress.
void DownloadProgressDisplay::end_line() const { write_standard_error_line("\n"); }

void DownloadProgressDisplay::end_line_with(std::string_view line) const {
  std::string text = "\n";
  text += line;
  text += '\n';
  write_standard_error_line(text);
}

}  // namespace corvane
