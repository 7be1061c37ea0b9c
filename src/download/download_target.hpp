#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "http/http_types.hpp"
#include "http/obstacle.hpp"

namespace corvane {

/// The request's own words before its failure. The run puts the same words
/// before any failed download, so a failed request reads "Download failed: "
/// twice.
inline constexpr std::string_view DOWNLOAD_REQUEST_FAILURE_PREFIX = "Download failed: ";

/// A failed request for the image, as the download reports it:
/// "Download failed: " and the client's description.
std::string download_request_failure(const HttpFailure& failure);

/// The most bytes one file name may have: NAME_MAX, which the path lookup
/// of macOS and of Linux applies in bytes, not characters, whatever the
/// file system; a longer name only fails later, as "File name too long".
inline constexpr std::size_t DOWNLOAD_FILE_NAME_LIMIT = 255;

/// The file an asset named `name` is stored as in the download folder: the
/// name's last component, so folder parts never lead elsewhere. Fails with
/// "Create file: the file name contains a NUL byte" when that component
/// holds one, since the system would cut the name short there and write to
/// another file, and with "Create file: the file name is N bytes long, and
/// a file name may have at most 255" when it is longer than any file
/// system here lets a name be.
std::expected<std::string, std::string> download_file_name(std::string_view name);

/// Whether the download could fetch `url` into a file for `name` at all, by
/// the rules it applies whatever the service answers; fails with the
/// download's own words, in the order it meets them: first the file name's,
/// judged before any request, then the request's failure for an address the
/// client will not ask ("Download failed: Bad URL: ...", "Download failed:
/// <url>: Unknown Scheme").
std::expected<void, std::string> check_download_target(std::string_view url, std::string_view name);

}  // namespace corvane
