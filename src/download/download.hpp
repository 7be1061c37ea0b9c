#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/file_identity.hpp"
#include "download/download_stream.hpp"
#include "download/progress_display.hpp"
#include "files/download_folder.hpp"
#include "http/http_types.hpp"
#include "release/release_service.hpp"
#include "release/release_types.hpp"

namespace corvane {

/// What an image request takes from the release service.
struct ImageRequestSettings {
  HttpSettings http;
  /// The slowest average the download may keep up.
  MinimumSpeed minimum_speed{};
  /// The list the image was chosen from: a refusal names its host only when
  /// that is not the list's.
  std::string list_url;
};

/// The image request settings of `service`, whose list the image comes from.
ImageRequestSettings image_request_settings(const ReleaseService& service);

/// The image request of both programs: streams the asset into `folder`
/// under the last component of `name`, its progress shown on `progress`
/// after every read (the line is left for the caller to end), and returns
/// the file written (its path, and the file that path must still name when
/// it is handed on). Fails with "Download failed: ...", "Create file: ...",
/// "Read: ..." or "Write: ...". What `listed` knows of the image is checked
/// against the bytes received: an image that fails fails with "Integrity:
/// ..." and is removed, and when it cannot be, the text goes on "; the
/// image could not be removed (<system text>) and must not be used:
/// <path>". What stood in the way goes with the failure when it is known
/// (see stream_download).
std::expected<WrittenFile, DownloadFailure> download_asset(const ImageRequestSettings& settings, std::string_view url,
                                                           std::string_view name, const DownloadFolder& folder,
                                                           DownloadProgressDisplay& progress,
                                                           const ListedIntegrity& listed = {});

}  // namespace corvane
