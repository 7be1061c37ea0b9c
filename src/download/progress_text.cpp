#include "download/progress_text.hpp"

#include <cstdio>

namespace corvane {

std::uint32_t download_percent(std::uint64_t downloaded, std::uint64_t total) {
  if (total == 0) return 0;
  const double percent = static_cast<double>(downloaded) / static_cast<double>(total) * 100.0;
  // A body may run past the size announced for it, and the figure then goes
  // past 100 as the bytes do (the window's bar stops at its end by itself).
  // A value past the type's range is undefined to convert, so it is held at
  // the largest.
  if (!(percent < 4294967296.0)) return UINT32_MAX;
  return static_cast<std::uint32_t>(percent);
}

std::string format_size(std::uint64_t bytes) {
  char text[64];
  // printf rounds to nearest with ties to even in the default rounding mode.
  if (bytes < 1024) {
    std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
  } else if (bytes < 1048576) {
    std::snprintf(text, sizeof text, "%.0f KB", static_cast<double>(bytes) / 1024.0);
  } else {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1048576.0);
  }
  return text;
}

std::string progress_detail(std::uint64_t downloaded, std::uint64_t total, std::uint32_t percent) {
  if (total == 0) return format_size(downloaded);
  return format_size(downloaded) + " / " + format_size(total) + "  \u2022  " + std::to_string(percent) + "%";
}

}  // namespace corvane
