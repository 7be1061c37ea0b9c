#pragma once

#include <expected>
#include <string>

#include "base/unique_fd.hpp"

namespace corvane {

/// The user's temporary directory: TMPDIR unchanged when set (even empty),
/// else the platform's per-user one, else "/tmp".
std::string user_temporary_directory();

/// Where downloads go: the temporary directory joined with "corvane-installer",
/// with "./" in front when it would otherwise begin with "-", so no path in
/// it can be read as an option by the tools it is handed to.
std::string download_folder();

/// The download folder, open. It holds everything a run writes: the image,
/// the progress channel and the lock that keeps a second run out.
struct DownloadFolder {
  std::string path;
  UniqueFd fd;
};

/// Creates the download folder if it is missing (for us alone, whatever the
/// umask) and opens it. Fails with "Create file: ..." when it cannot be
/// made ("... could not be created: " and the system's text) or opened, or
/// when it is a symbolic link or belongs to another user: where the
/// temporary directory is shared, another user could otherwise create it
/// first and swap what we write. Fails too when another user could change
/// what a component of its path names and so put their own folder in its
/// place (walk_to_folder's rules: "... could be swapped by another user: the
/// folder above it is writable by others and not sticky"); nothing is made
/// in a place refused so. A folder of our own that others may write in is
/// made ours alone (0700) before it is returned; it fails only when that
/// change is refused.
std::expected<DownloadFolder, std::string> open_download_folder();

/// Opens an existing folder someone named to download into, on the download
/// folder's rules, except that nothing is created or changed: fails with
/// "Create file: ..." when it cannot be opened (a missing path, a file),
/// is a symbolic link, belongs to another user, could be swapped by another
/// user, or others may write in it (someone else's choice of mode is theirs
/// to change, not ours).
std::expected<DownloadFolder, std::string> open_given_folder(const std::string& path);

}  // namespace corvane
