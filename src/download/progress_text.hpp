#pragma once

#include <cstdint>
#include <string>

namespace corvane {

/// Whole percent of `downloaded` out of `total`, 0 when no size was announced.
/// Computed as downloaded / total * 100 in double precision, fraction dropped;
/// above 100 when more arrived than was announced, and 4294967295 at most.
std::uint32_t download_percent(std::uint64_t downloaded, std::uint64_t total);

/// "512 B", "2 KB", "1.2 MB": rounded to nearest, ties to even.
std::string format_size(std::uint64_t bytes);

/// The line under the bar and on the console: "1.0 MB / 2.0 MB  \u2022  50%",
/// or the size alone ("512 KB") when no size was announced.
std::string progress_detail(std::uint64_t downloaded, std::uint64_t total, std::uint32_t percent);

}  // namespace corvane
