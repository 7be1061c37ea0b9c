#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "check/image_findings.hpp"
#include "release/release_client.hpp"
#include "release/release_selection.hpp"
#include "release/release_types.hpp"
#include "release/release_version.hpp"

namespace corvane {

/// The most releases, and assets of one release, the findings describe one
/// by one; the rest are counted. The installer holds one release at a time,
/// so without a cap a hostile list of tiny releases would cost the check
/// far more memory than the installer.
inline constexpr std::size_t FINDINGS_ITEM_LIMIT = 1000;

/// The most characters of an outside text (a tag, a name) kept for a release
/// or asset that was passed over.
inline constexpr std::size_t FINDINGS_TEXT_LIMIT = 200;

/// A release the selection judged, as the check shows it.
struct ExaminedRelease {
  /// Display-safe and shortened; nothing when the list gave no string tag.
  std::optional<std::string> tag_name;
  std::optional<ReleasePassOver> passed_over;
  /// The parsed tag, whenever the tag starts with "v".
  std::optional<ReleaseVersion> version;
};

/// An asset the installer search judged, as the check shows it.
struct ExaminedAsset {
  /// Display-safe and shortened; nothing when the asset has no string name.
  std::optional<std::string> name;
  AssetVerdict verdict = AssetVerdict::not_disk_image;
};

/// Everything the check found in a release list.
struct ReleaseFindings {
  /// Where the list came from: its URL or the file's path, display-safe.
  std::string source;
  /// How the service's list was read: its pages, and where it moved for
  /// good; no pages for a saved list.
  ListReading list;
  /// The releases judged, in the list's order, up to FINDINGS_ITEM_LIMIT.
  std::vector<ExaminedRelease> releases;
  std::size_t releases_not_shown = 0;
  /// The assets of the chosen release the search judged, in order, up to
  /// FINDINGS_ITEM_LIMIT.
  std::vector<ExaminedAsset> assets;
  std::size_t assets_not_shown = 0;
  /// The release the installer would choose, as it would hold it, with its
  /// disk image or why it offers none.
  std::optional<Release> chosen;
  /// Its version, parsed from its tag.
  ReleaseVersion chosen_version;
  /// Why the installer would stop, in the installer's own words (the update
  /// check's failure, the installer choice's, or the download's for an
  /// image it cannot fetch whatever the service answers); nothing when it
  /// would download.
  std::optional<std::string> failure;
  /// The chosen image fetched and checked, when --download asked for it
  /// and the installer would download one.
  std::optional<ImageFindings> image;
};

/// Records into findings what the installer decides of each release and
/// asset the reader passes it, judged with the installer's own rules; hand
/// it to the release reader as its observer.
class FindingsRecorder : public SelectionObserver {
 public:
  /// `findings` must outlive the recorder.
  explicit FindingsRecorder(ReleaseFindings& findings) : findings_(findings) {}

  void assets_begun() override;
  void asset_read(const ListedAsset& asset) override;
  void release_read(const ListedRelease& release) override;

 private:
  void forget_assets();

  ReleaseFindings& findings_;
  // The assets of the release being read, of its latest `assets` array;
  // they are kept only when the release is chosen and that array counts.
  std::vector<ExaminedAsset> assets_;
  std::size_t assets_not_shown_ = 0;
};

/// Completes `findings` with how the installer would end after its update
/// check settled on `update`, in the installer's own words: the update
/// check's failure (with the sentence on what stood in its way), or the
/// failure its download meets whatever the service answers (an address the
/// client will not ask, a file name that cannot be created).
void record_outcome(ReleaseFindings& findings, UpdateCheck update);

/// An outside text as one line that may be shown: display-safe, line feeds
/// and tabs replaced by U+FFFD, at most `max_characters` characters.
std::string one_line(std::string_view text, std::size_t max_characters = FINDINGS_TEXT_LIMIT);

}  // namespace corvane
