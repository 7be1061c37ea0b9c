#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "release/release_service.hpp"
#include "release/release_types.hpp"
#include "verification/image_checks.hpp"
#include "verification/team_id.hpp"

namespace corvane {

/// What the check found on fetching the chosen image and checking it.
struct ImageFindings {
  /// The texts are as the system and the download gave them, to be made
  /// safe to show by whoever shows them.
  /// The folder named with --download.
  std::string folder;
  /// Where the image was written; after a failed download, where the file
  /// it left stays, and nothing when none does.
  std::optional<std::string> path;
  /// The bytes written into it.
  std::uint64_t bytes = 0;
  /// The download's failure in the installer's own words ("Download failed:
  /// ...", "Integrity: ...", "Create file: ...").
  std::optional<std::string> failure;
  /// Why the image downloaded cannot be checked: its path no longer names
  /// the file written ("<path> is no longer the image downloaded: ...").
  /// No verdict is kept then, since any might be about another file.
  std::optional<std::string> replaced;
  /// Whether the size and the digest were listed and so checked as the
  /// image arrived; a downloaded image matched every one that was.
  bool size_checked = false;
  bool digest_checked = false;
  /// Each platform check's verdict, in the order they ran.
  std::vector<CheckVerdict> checks;
  /// Whether the installer would go on to open the image after its checks.
  bool accepted = false;
};

/// How the image is fetched and checked: the installer's own settings.
struct ImageCheckSettings {
  ReleaseService service;
  std::optional<TeamId> expected_team;
  std::chrono::milliseconds verification_limit{120000};
};

/// Fetches `choice` into the folder at `folder` with the installer's
/// download code, its progress on the console line as the installer shows
/// it, then runs the installer's checks on it (the assessment, the
/// signature and, with a team, the pin), showing no window or dialog and
/// opening nothing. `folder` must be an existing folder of ours that others
/// may not write in, nor rename (open_given_folder), and not a symbolic
/// link. `list_url` is the list the image was chosen from: a refusal names
/// its host only when that is not the list's.
ImageFindings fetch_and_check_image(const InstallerChoice& choice, const std::string& folder,
                                    const ImageCheckSettings& settings, std::string_view list_url);

/// Whether the installer would open an image with these verdicts: with a
/// team, only when the pin passed; without one, when the assessment passed
/// or could not run, or the signature passed.
bool installer_would_proceed(const std::vector<CheckVerdict>& checks, bool pinned);

}  // namespace corvane
