#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "release_client.hpp"

namespace corvane {

/// The most one read of the response body asks for.
inline constexpr std::size_t DOWNLOAD_BUFFER_SIZE = 65536;

/// The user's temporary directory: TMPDIR unchanged when set (even empty),
/// else the platform's per-user one, else "/tmp".
std::string user_temporary_directory();

/// Where downloads go: the temporary directory joined with "corvane-installer".
std::string download_folder();

/// Whole percent of `downloaded` out of `total`, 0 when no size was announced.
/// Computed as downloaded / total * 100 in double precision, fraction dropped,
/// and never above 100, whatever the headers announced.
std::uint32_t download_percent(std::uint64_t downloaded, std::uint64_t total);

/// "512 B", "2 KB", "1.2 MB": rounded to nearest, ties to even.
std::string format_size(std::uint64_t bytes);

/// Streams the asset into the download folder, publishing progress on the
/// channel and on standard error after every read, and returns the file's
/// path. Fails with "Download failed: ...", "Create file: ...", "Read: ..."
/// or "Write: ...". What `listed` knows of the image is checked against
/// the bytes received.
std::expected<std::string, std::string> download_asset(const ReleaseService& service, std::string_view url,
                                                       std::string_view name, const ListedIntegrity& listed = {});

}  // namespace corvane
