#include "download/download.hpp"

#include <string>
#include <utility>

#include "release/release_client.hpp"

namespace corvane {

ImageRequestSettings image_request_settings(const ReleaseService& service) {
  return {.http = service.http, .minimum_speed = service.download_minimum_speed, .list_url = release_list_url(service)};
}

std::expected<WrittenFile, DownloadFailure> download_asset(const ImageRequestSettings& settings, std::string_view url,
                                                           std::string_view name, const DownloadFolder& folder,
                                                           DownloadProgressDisplay& progress,
                                                           const ListedIntegrity& listed) {
  const HttpRequest request{.url = std::string(url),
                            .accept = "application/octet-stream",
                            .user_agent = std::string(USER_AGENT),
                            .minimum_speed = settings.minimum_speed};
  auto downloaded = stream_download(request, settings.http, folder, name, listed, progress.sink());
  if (!downloaded) {
    downloaded.error().obstacle =
        as_seen_from_list(std::move(downloaded.error().obstacle), AwaitedContent::disk_image, settings.list_url);
  }
  return downloaded;
}

}  // namespace corvane
