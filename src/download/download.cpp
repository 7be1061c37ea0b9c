#include "download/download.hpp"

#include <string>
#include <utility>

#include "release/release_client.hpp"

namespace corvane {

std::expected<WrittenFile, DownloadFailure> download_asset(const ReleaseService& service, std::string_view url,
                                                           std::string_view name, const DownloadFolder& folder,
                                                           DownloadProgressDisplay& progress,
                                                           const ListedIntegrity& listed) {
  const HttpRequest request{.url = std::string(url),
                            .accept = "application/octet-stream",
                            .user_agent = std::string(USER_AGENT),
                            .minimum_speed = service.download_minimum_speed};
  auto downloaded = stream_download(request, service.http, folder, name, listed, progress.sink());
  if (!downloaded) {
    downloaded.error().obstacle = as_seen_from_list(std::move(downloaded.error().obstacle), AwaitedContent::disk_image,
                                                    release_list_url(service));
  }
  return downloaded;
}

}  // namespace corvane
