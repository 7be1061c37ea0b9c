#include "download/download.hpp"

#include <cstdint>
#include <utility>

#include "base/console.hpp"
#include "download/progress_text.hpp"

namespace corvane {

std::expected<WrittenFile, DownloadFailure> download_asset(const ReleaseService& service, std::string_view url,
                                                           std::string_view name, const DownloadFolder& folder,
                                                           ProgressChannel& channel, const ListedIntegrity& listed) {
  const HttpRequest request{.url = std::string(url),
                            .accept = "application/octet-stream",
                            .user_agent = std::string(USER_AGENT),
                            .minimum_speed = service.download_minimum_speed};
  // The window reads the channel and the console shows the same line, so
  // both hear of every read.
  const DownloadProgressSink sink{.on_progress = [&channel](std::uint64_t downloaded, std::uint64_t total) {
    const std::uint32_t percent = download_percent(downloaded, total);
    channel.write_progress(percent_record(percent));
    const std::string detail = progress_detail(downloaded, total, percent);
    channel.write_detail(detail);
    write_standard_error("\r  " + detail);
  }};
  return stream_download(request, service.http, folder, name, listed, sink);
}

}  // namespace corvane
