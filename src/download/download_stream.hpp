#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/file_identity.hpp"
#include "download/obstacle.hpp"
#include "files/download_folder.hpp"
#include "http/http_types.hpp"
#include "release/release_types.hpp"

namespace corvane {

/// The most one read of the response body asks for.
inline constexpr std::size_t DOWNLOAD_BUFFER_SIZE = 65536;

/// Where a download reports how far it got. The stream writes the file
/// itself; the sink only hears about it, so a caller decides alone what the
/// user sees (a window, a console line, nothing at all).
struct DownloadProgressSink {
  /// Called after each read's bytes are checked and written, in order:
  /// `downloaded` is every body byte written so far and `total` the size the
  /// response announced (0 when none was). Never called for an empty body,
  /// nor after a failure. May be empty.
  std::function<void(std::uint64_t downloaded, std::uint64_t total)> on_progress;
};

/// Why a download failed, and the file it leaves behind, if any.
struct DownloadFailure {
  /// "Download failed: ...", "Create file: ...", "Read: ...", "Write: ..." or
  /// "Integrity: ..."; empty when the obstacle is the whole story.
  std::string text;
  /// What stood in the way, when that is known.
  Obstacle obstacle;
  /// A partial image, or a rejected one that could not be removed, as it was
  /// when the download gave up; nothing when no file stays.
  std::optional<WrittenFile> left;
};

/// Requests `request` with `settings` and streams the body into `folder`
/// under the last component of `name`, replacing a file there (a
/// symbolic link is replaced, never followed; a folder is left and fails),
/// and returns the file written: its path, and the device, inode and
/// length it was written with, for whoever hands the path on to confirm it
/// still names that file. The bytes are checked against `listed` as they
/// arrive. Fails with download_file_name's words before any request for a
/// name no file can have, with "Download failed: <request failure>" before
/// any file is touched (a failed request for an image `listed` shows as
/// still uploading has that for its obstacle), or with "Create file: ...",
/// "Read: ...", "Write: ..."; a partial file stays. An image `listed`
/// contradicts fails with "Integrity: ..." and is removed, and when it
/// cannot be, the text goes on "; the image could not be removed (<system
/// text>) and must not be used: <path>".
/// Fails with no text but its obstacle, before the file is created, when a
/// web page (Content-Type text/html and a body that opens, after white
/// space, with "<") comes instead of the image, or when the
/// image (its listed size, else its announced length) does not fit the
/// folder's file system: beyond its whole size, or beyond its free space
/// less the reserve it keeps for others. Bytes that would reach into that
/// reserve are not written: the download fails with the same obstacle and
/// no text, or with "Write: ..." and the obstacle when a write found the
/// disk full first, and the part written is removed (`left` when it could
/// not be).
std::expected<WrittenFile, DownloadFailure> stream_download(const HttpRequest& request, const HttpSettings& settings,
                                                            const DownloadFolder& folder, std::string_view name,
                                                            const ListedIntegrity& listed,
                                                            const DownloadProgressSink& sink);

}  // namespace corvane
