#pragma once

#include <expected>
#include <string>

#include "base/unique_fd.hpp"

namespace corvane {

/// The user's temporary directory: TMPDIR unchanged when set (even empty),
/// else the platform's per-user one, else "/tmp".
std::string user_temporary_directory();

/// Where downloads go: the temporary directory joined with "corvane-installer".
std::string download_folder();

/// The download folder, open. It holds everything a run writes: the image,
/// the progress channel and the lock that keeps a second run out.
struct DownloadFolder {
  std::string path;
  UniqueFd fd;
};

/// Creates the download folder if it is missing (for us alone, whatever the
/// umask) and opens it. Fails with "Create file: ..." when it cannot be
/// opened, or when it is a symbolic link, belongs to another user or can be
/// written by others: where the temporary directory is shared, another user
/// could otherwise create it first and swap what we write.
std::expected<DownloadFolder, std::string> open_download_folder();

}  // namespace corvane
