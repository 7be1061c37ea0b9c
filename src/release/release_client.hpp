#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "release/list/json_body_stream.hpp"
#include "release/release_obstacle.hpp"
#include "release/release_selection.hpp"
#include "release/release_service.hpp"
#include "release/release_types.hpp"

namespace corvane {

inline constexpr std::string_view NO_INSTALLER_MESSAGE = "No macOS installer (.dmg) found in the latest release.";

/// The most pages of the release list one search reads. The service lists
/// 30 releases a page, newest first, so this reaches 300 releases back: past
/// months of nightly pre-releases, while a list that never ends costs a
/// bounded number of requests.
inline constexpr std::size_t RELEASE_LIST_PAGE_LIMIT = 10;

/// How the service's list was read.
struct ListReading {
  /// The pages asked for, the first included; 0 for a list not read from
  /// the service.
  std::size_t pages = 0;
  /// Where the list's address has moved for good, as the first page's
  /// permanent redirects said: the service keeps such a redirect only for a
  /// while.
  std::optional<std::string> moved_to;
};

/// The first production release at or above the minimum version, read from
/// the service's own list as read_release_list_pages reads it, nobody
/// observing.
std::expected<Release, ClientFailure> fetch_latest_release(const ReleaseService& service);

/// Where the service lists its releases.
std::string release_list_url(const ReleaseService& service);

/// What a search of the list found, and how it read the list.
struct ListOutcome {
  std::expected<Release, ClientFailure> release;
  ListReading reading;
};

/// The first production release at or above the minimum version, read from
/// the list at `list_url`, asked for with the service's client settings,
/// within RELEASE_LIST_SIZE_LIMIT bytes and RELEASE_LIST_TOKEN_LIMIT for any
/// one value, telling `observer` (when set) each decision. Fails with "API
/// error: ...", "Parse error: ..." (among them the texts for a list past
/// either bound) or "No production release found", and with what stood in
/// the way when it is known: a refusal's spent or too-fast request
/// allowance, or its status, a certificate refused, or, for a list that
/// does not parse, a web page (a body that opens with "<" after white
/// space, whatever its label) and its title.
/// A page without an eligible release whose head names a next page
/// (`Link: <...>; rel="next"`) on the first page's own scheme, host and port
/// is followed by that page, asked for in the same way, up to
/// RELEASE_LIST_PAGE_LIMIT pages, all within the service's list deadline.
/// Where a next page stays unread, "No production release found" comes
/// with a ListPagesUnread obstacle.
ListOutcome read_release_list_pages(const ReleaseService& service, std::string_view list_url,
                                    SelectionObserver* observer);

/// `host`, a host that refused, emptied when it is the host of the list at
/// `list_url`, as a user who knows the list is told it.
void told_from_list(std::string& host, std::string_view list_url);

/// `seen`, what stood in the way of a request for `awaited`, as its user is
/// told it: a refusal names the host that refused only when that is not the
/// host of the list at `list_url`. Any variant of obstacles will do: the
/// download's own, with its disk, passes through here too.
template <class Seen>
Seen as_seen_from_list(Seen seen, AwaitedContent awaited, std::string_view list_url) {
  if (auto* limit = std::get_if<RequestsUsedUp>(&seen)) told_from_list(limit->host, list_url);
  if (auto* refused = std::get_if<RefusedRequest>(&seen)) {
    refused->awaited = awaited;
    told_from_list(refused->host, list_url);
  }
  return seen;
}

/// The same choice from a list read by `pull` within the same bounds; fails
/// with "Parse error: ..." or "No production release found".
std::expected<Release, std::string> latest_release_in(const BodyPull& pull, SelectionObserver* observer);

/// The disk image the release offers, under the release's label; fails with
/// NO_INSTALLER_MESSAGE when it offers none.
std::expected<InstallerChoice, std::string> choose_installer_asset(const Release& release);

/// What the update check settled on: the release, when the list gave one,
/// and its disk image or why there is none to download: the list's failure
/// with what stood in its way, or NO_INSTALLER_MESSAGE alone.
struct UpdateCheck {
  std::optional<Release> release;
  std::expected<InstallerChoice, ClientFailure> choice;
  /// How the service's list was read.
  ListReading list;

  /// Whether the check stopped at the list, with no release to look in: the
  /// run says so on the console only then.
  [[nodiscard]] bool list_failed() const { return !release.has_value(); }
};

/// The update check on the list's outcome `release`, however it was read.
UpdateCheck settle_update_check(std::expected<Release, ClientFailure> release);

/// The update check against the list at `list_url` (read as
/// read_release_list_pages reads it), telling `observer` (when set) each
/// decision of the selection: the run's asks the service's own list
/// (release_list_url) with nobody observing.
UpdateCheck check_for_update(const ReleaseService& service, std::string_view list_url, SelectionObserver* observer);

}  // namespace corvane
